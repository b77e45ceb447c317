// The PC's colour text screen and console service: copies to and from the text
// memory at B800:0000, the cursor shape and position, the mode switch at start,
// console output straight into the text memory of page 0 (wrapping at the last
// column, scrolling the whole screen at the bottom through the video BIOS), the
// millisecond waits and the idle wait.
#include "console/console.h"
#include "system/dos/real_mode.h"

uint8_t TextAttribute;
// The console window: the whole screen, as the display has it.
static uint8_t ConsoleColumns;
static uint8_t ConsoleRows;

void CopyFromScreen(Row* destination)
{
    CopyFarWords(ProgramSegment, NearOffset(destination), TextScreenSegment, 0, ScreenBytes / 2);
}

void CopyToScreen(const Row* source)
{
    CopyFarWords(TextScreenSegment, 0, ProgramSegment, NearOffset(source), ScreenBytes / 2);
}

// The pool's 25 rows from offset: the far address (block + offset / 16):(offset % 16).
void CopyPoolToScreen(PoolBlock block, uint32_t offset)
{
    CopyFarWords(TextScreenSegment, 0, static_cast<uint16_t>(block + (offset >> 4)), offset & 15, ScreenBytes / 2);
}

// INT 10h function 01h: scan lines 5 to 6, or CH bit 5 set (26h), which hides the cursor.
void SetTextCursor(bool visible) { CallVideo(0x0100, 0, visible ? 0x0506 : 0x2607); }

// INT 10h AX = 1003h: BL = 0 lets attribute bit 7 select bright backgrounds, BL = 1 blinking.
void SetBrightBackgrounds(bool bright) { CallVideo(0x1003, bright ? 0 : 1); }

static bool IsTextMode(uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

// A graphics mode gives way to mode 3 (80x25 colour text), which clears the screen
// and homes the cursor; a text mode is left as it is. The window is the whole
// screen: the columns from the mode query, the rows from the BIOS data area (0
// there on adapters older than the EGA, which always have 25).
void InitConsole()
{
    uint16_t mode = static_cast<uint16_t>(CallVideo(0x0F00));
    if (!IsTextMode(static_cast<uint8_t>(mode))) {
        CallVideo(0x0003);
        mode = static_cast<uint16_t>(CallVideo(0x0F00));
    }
    ConsoleColumns = static_cast<uint8_t>(mode >> 8);
    uint8_t lastRow = ReadFarByte(BiosDataSegment, 0x84);
    ConsoleRows = static_cast<uint8_t>(lastRow == 0 ? ScreenRows : lastRow + 1);
    TextAttribute = static_cast<uint8_t>((CallVideo(0x0800) >> 8) & 0x7F);  // the cell under the cursor
}

// INT 10h function 03h, page 0: DH row, DL column, counted from 0.
void GetCursorPosition(uint8_t* column, uint8_t* row)
{
    uint16_t position = static_cast<uint16_t>(CallVideo(0x0300) >> 16);
    *column = static_cast<uint8_t>((position & 0xFF) + 1);
    *row = static_cast<uint8_t>((position >> 8) + 1);
}

// INT 10h function 02h, page 0.
static void MoveCursor(uint8_t column, uint8_t row)
{
    CallVideo(0x0200, 0, 0, static_cast<uint16_t>((row - 1) << 8 | (column - 1)));
}

void SetCursorPosition(uint8_t column, uint8_t row)
{
    if (column >= 1 && column <= ConsoleColumns && row >= 1 && row <= ConsoleRows)
        MoveCursor(column, row);
}

// INT 10h function 06h over the whole window: AL lines up (0 clears it), BH the attribute.
static void ScrollWindow(uint8_t lines)
{
    CallVideo(static_cast<uint16_t>(0x0600 | lines), static_cast<uint16_t>(TextAttribute << 8), 0,
              static_cast<uint16_t>((ConsoleRows - 1) << 8 | (ConsoleColumns - 1)));
}

void ClearScreen()
{
    ScrollWindow(0);
    MoveCursor(1, 1);
}

// The cursor one row down; at the bottom row the screen scrolls up instead.
static void LineFeed(uint8_t* row)
{
    if (*row < ConsoleRows)
        ++*row;
    else
        ScrollWindow(1);
}

void WriteText(const char* text)
{
    uint8_t column, row;
    GetCursorPosition(&column, &row);
    for (; *text != 0; ++text) {
        uint16_t cell = static_cast<uint16_t>(TextAttribute << 8 | static_cast<uint8_t>(*text));
        WriteFarWord(TextScreenSegment, static_cast<uint16_t>(((row - 1) * ConsoleColumns + column - 1) * 2), cell);
        if (++column > ConsoleColumns) {
            column = 1;
            LineFeed(&row);
        }
    }
    MoveCursor(column, row);
}

void WriteLineEnd()
{
    uint8_t column, row;
    GetCursorPosition(&column, &row);
    LineFeed(&row);
    MoveCursor(1, row);
}

// The BIOS wait (INT 15h function 86h, CX:DX microseconds), which keeps interrupts
// running. Where the BIOS lacks it (carry set), the timer ticks at 0040:006C count
// the time instead, 55 ms each, idling between them.
void DelayMs(uint16_t milliseconds)
{
    if (milliseconds == 0)
        return;
    uint32_t microseconds = static_cast<uint32_t>(milliseconds) * 1000;
    uint16_t ax = 0x8600, cx = static_cast<uint16_t>(microseconds >> 16), dx = static_cast<uint16_t>(microseconds);
    bool missing;
    asm volatile("int $0x15" : "+a"(ax), "+c"(cx), "+d"(dx), "=@ccc"(missing) : : "bx", "si", "di", "memory");
    if (!missing)
        return;
    uint16_t ticks = static_cast<uint16_t>((milliseconds + 54) / 55);
    uint16_t start = ReadFarWord(BiosDataSegment, 0x6C);
    while (static_cast<uint16_t>(ReadFarWord(BiosDataSegment, 0x6C) - start) < ticks)
        WaitForInput();
}

// Halts until the next interrupt: the keyboard, the mouse or the timer (18.2 a second).
void WaitForInput() { asm volatile("sti\n\thlt" ::: "memory"); }
