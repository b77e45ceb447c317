// The page's text screen and console service: the 80x25 cells that page.js draws,
// the text cursor, console output with DOS semantics (wrap at column 80, the whole
// screen scrolls at the bottom), the waits, and the blink / bright-background
// switch. The screen starts as a PC's after mode 3 is set: blanks in light grey on
// black, the cursor at the top left.
#include <string.h>

#include "console/console.h"
#include "console/web/page.h"

PageState Page;
uint8_t TextAttribute;

static Cell& CellAt(int column, int row) { return Page.Screen[row - 1].Cells[column - 1]; }

static void FillRow(int row, uint8_t attribute)
{
    for (int column = 1; column <= ScreenColumns; ++column)
        CellAt(column, row) = Cell{' ', attribute};
}

void InitConsole()
{
    for (int row = 1; row <= ScreenRows; ++row)
        FillRow(row, 0x07);
    Page.CursorColumn = 1;
    Page.CursorRow = 1;
    TextAttribute = CellAt(Page.CursorColumn, Page.CursorRow).Attribute & 0x7F;
}

void GetCursorPosition(uint8_t* column, uint8_t* row)
{
    *column = Page.CursorColumn;
    *row = Page.CursorRow;
}

void SetCursorPosition(uint8_t column, uint8_t row)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return;
    Page.CursorColumn = column;
    Page.CursorRow = row;
}

void ClearScreen()
{
    for (int row = 1; row <= ScreenRows; ++row)
        FillRow(row, TextAttribute);
    Page.CursorColumn = 1;
    Page.CursorRow = 1;
}

static void LineFeed()
{
    if (Page.CursorRow < ScreenRows) {
        Page.CursorRow++;
        return;
    }
    memmove(&Page.Screen[0], &Page.Screen[1], (ScreenRows - 1) * sizeof(Row));
    FillRow(ScreenRows, TextAttribute);
}

// One character at the cursor; the attribute stays as it is when keep is set.
static void PutCharacter(char character, uint8_t attribute, bool keep)
{
    Cell& cell = CellAt(Page.CursorColumn, Page.CursorRow);
    cell.Character = static_cast<uint8_t>(character);
    if (!keep)
        cell.Attribute = attribute;
    if (++Page.CursorColumn > ScreenColumns) {
        Page.CursorColumn = 1;
        LineFeed();
    }
}

void WriteText(const char* text)
{
    for (; *text; ++text)
        PutCharacter(*text, TextAttribute, false);
}

void WriteLineEnd()
{
    Page.CursorColumn = 1;
    LineFeed();
    ScreenChanged();
}

// Carriage return and line feed act as on the console; every other byte is a glyph.
void WriteConsoleCharacters(const char* text)
{
    for (; *text; ++text) {
        if (*text == '\r')
            Page.CursorColumn = 1;
        else if (*text == '\n')
            LineFeed();
        else
            PutCharacter(*text, 0, true);
    }
    ScreenChanged();
}

void CopyFromScreen(Row* destination)
{
    memcpy(destination, Page.Screen, ScreenBytes);
}

void CopyToScreen(const Row* source)
{
    memcpy(Page.Screen, source, ScreenBytes);
    ScreenChanged();
}

// The page draws the cursor as scan lines 5 to 6 of 8 when it is shown.
void SetTextCursor(bool visible)
{
    Page.CursorShown = visible;
}

void SetBrightBackgrounds(bool bright)
{
    Page.BrightBackgrounds = bright;
    ScreenChanged();
}

void DelayMs(uint16_t milliseconds)
{
    if (milliseconds != 0)
        Sleep(milliseconds);
}

void WaitForInput()
{
    WaitForEvent();
}
