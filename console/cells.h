// The text screen's units, shared by the viewer, the packer and the tests: a cell
// (character and attribute byte), a row of 80 cells, the 80x25 screen.
#pragma once

#include <stdint.h>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// One text-screen cell: the character byte, then the attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    uint8_t Character;
    uint8_t Attribute;
};
static_assert(sizeof(Cell) == 2);

// 80 cells, the unit of the document and of the screen.
struct Row {
    Cell Cells[ScreenColumns];
};
static_assert(sizeof(Row) == 160);

constexpr unsigned ScreenBytes = ScreenRows * sizeof(Row);
static_assert(ScreenBytes == 4000);
