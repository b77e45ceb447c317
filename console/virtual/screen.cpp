// The virtual PC's text screen and console service: the colour text memory with
// DisplayRows rows, the hardware cursor, the video mode, and console output with
// DOS semantics (wrap at column 80, scroll of the whole screen at the bottom).
#include "console/virtual/virtual_pc.h"

#include <string.h>

uint8_t TextAttribute;

static Cell& CellAt(int column, int row) { return Pc->Text[(row - 1) * ScreenColumns + (column - 1)]; }

static bool IsTextMode(uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

void InitConsole()
{
    Pc->Mode = Pc->StartMode;
    if (!IsTextMode(Pc->Mode)) {
        // Setting mode 3 clears the screen and puts the cursor at the top left.
        Pc->Mode = 0x03;
        for (Cell& cell : Pc->Text)
            cell = Cell{' ', 0x07};
        Pc->CursorColumn = 1;
        Pc->CursorRow = 1;
        LogEvent(Event::ModeSet, 0x03);
    }
    TextAttribute = CellAt(Pc->CursorColumn, Pc->CursorRow).Attribute & 0x7F;
}

void GetCursorPosition(uint8_t* column, uint8_t* row)
{
    *column = Pc->CursorColumn;
    *row = Pc->CursorRow;
}

void SetCursorPosition(uint8_t column, uint8_t row)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > Pc->DisplayRows)
        return;
    Pc->CursorColumn = column;
    Pc->CursorRow = row;
}

void ClearScreen()
{
    for (int i = 0; i < Pc->DisplayRows * ScreenColumns; ++i)
        Pc->Text[i] = Cell{' ', TextAttribute};
    Pc->CursorColumn = 1;
    Pc->CursorRow = 1;
}

static void ScrollUp()
{
    memmove(&Pc->Text[0], &Pc->Text[ScreenColumns], (Pc->DisplayRows - 1) * sizeof(Row));
    for (int column = 1; column <= ScreenColumns; ++column)
        CellAt(column, Pc->DisplayRows) = Cell{' ', TextAttribute};
}

static void LineFeed()
{
    if (Pc->CursorRow == Pc->DisplayRows)
        ScrollUp();
    else
        Pc->CursorRow++;
}

void WriteText(const char* text)
{
    for (; *text; ++text) {
        CellAt(Pc->CursorColumn, Pc->CursorRow) = Cell{static_cast<uint8_t>(*text), TextAttribute};
        if (++Pc->CursorColumn > ScreenColumns) {
            Pc->CursorColumn = 1;
            LineFeed();
        }
    }
}

void WriteLineEnd()
{
    Pc->CursorColumn = 1;
    LineFeed();
    LogEvent(Event::LineEnd, Pc->CursorRow);
}

void CopyFromScreen(Row* destination)
{
    memcpy(destination, Pc->Text, ScreenBytes);
}

// A draw takes DrawCostMs of virtual time; a loop that draws again and again while
// the clock stands still would never see its input change, so it is stopped.
void CopyToScreen(const Row* source)
{
    if (Pc->PointerVisible)
        FailVirtualRun("the viewer wrote the screen with the pointer shown (clock %u ms)", Pc->Clock);
    memcpy(Pc->Text, source, ScreenBytes);
    LogEvent(Event::Draw, 0);
    if (Pc->DrawCostMs != 0)
        AdvanceClock(Pc->Clock + Pc->DrawCostMs);
    else if (++Pc->DrawsAtThisTime > 10000)
        FailVirtualRun("the viewer draws again and again while no time passes (clock %u ms)", Pc->Clock);
}

// The video interrupt's function 10h, AX = 1003h: BL = 0 bright backgrounds, 1 blink.
void SetBrightBackgrounds(bool bright)
{
    Pc->BrightBackgrounds = bright;
    LogEvent(Event::BrightBackgrounds, bright);
}

// The video interrupt's function 01h: CX = 0506h shows scan lines 5-6, 2607h hides.
void SetTextCursor(bool visible)
{
    LogEvent(Event::CursorShape, visible ? 0x0506 : 0x2607);
}
