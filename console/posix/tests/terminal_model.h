// A terminal model for checking what the output encoder sends: an xterm-like
// terminal of 80x25 cells with autowrap off, as far as the painter uses it:
// absolute and relative moves, CR, LF and RI at the scroll region's edges, SGR in
// the three colour modes, scrolls, erases (ECH, EL) and REP. A terminal without
// back colour erase erases in its default colours; one without REP ignores it.
// Anything else is a fault: a control byte among the text, malformed UTF-8, a
// colour that is no VGA colour. Used by the unit tests and the encoder's fuzzing
// harness.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "console/console.h"

// Splits UTF-8 text into code points; a malformed sequence is U+FFFD and sets
// *malformed when given.
std::vector<uint32_t> CodePoints(const std::string& text, bool* malformed = nullptr);

constexpr int Unpainted = -2;   // a cell nothing was written to
constexpr int Default = -1;     // the terminal's own colour (after SGR 0)

struct ModelCell {
    uint32_t Point = ' ';
    int Foreground = Unpainted;
    int Background = Unpainted;
    bool Blink = false;
};

// What can be seen of a cell: its glyph, a blank's background only, a full block's
// foreground only unless it blinks (Hidden for the colour that does not show).
constexpr int Hidden = -3;

struct Seen {
    uint32_t Point;
    int Foreground;
    int Background;
    bool Blink;
    bool operator==(const Seen&) const = default;
};

Seen SeenOf(uint32_t point, int foreground, int background, bool blink);

struct TerminalModel {
    ModelCell Cells[ScreenRows][ScreenColumns];
    int X = 0, Y = 0, Top = 0, Bottom = ScreenRows - 1;
    int Foreground = Default, Background = Default;
    bool Blink = false;
    bool BackColourErase = true;
    bool Repeats = true;
    uint32_t Last = ' ';

    // Runs bytes; returns the first thing it could not follow, or an empty string.
    std::string Run(const std::string& bytes);

private:
    std::string fault_;
    void Fail(const std::string& what);
    ModelCell Erased() const;
    void ScrollUp(int n);
    void ScrollDown(int n);
    void Print(uint32_t point);
    int FromIndex(int index);
    int FromRgb(int r, int g, int b);
    void Sgr(const std::vector<int>& numbers);
    void Control(char final, const std::string& parameters);
};

// What a cell of the screen must look like: bits 0-3 the foreground, 4-6 the
// background, 7 blink; or, with bright backgrounds, 4-7 the background.
Seen Wanted(Cell cell, bool brightBackgrounds);

std::string Describe(const Seen& seen);

// The first cell where the model does not look like the rows (25 of them), or an
// empty string.
std::string ModelDifference(const TerminalModel& model, const Row* rows, bool brightBackgrounds);
