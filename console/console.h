// The console contract: the text screen, the text cursor, the console service,
// the keyboard latch, the mouse and the idle wait. Every target realises it under
// console/<target>/ with the same file names (screen.cpp, keyboard.cpp, mouse.cpp);
// the build picks one realisation at link time. Nothing here allocates.
#pragma once

#include <stdint.h>

#include "console/cells.h"
#include "platform.h"  // system/<target>/platform.h: ScanLatch, PoolBlock

// ---- Text screen and text cursor -------------------------------------------

// Copies the top 25 rows of the text screen into destination (25 rows).
void CopyFromScreen(Row* destination);
// Puts 25 rows onto the text screen; the first row becomes the top line.
void CopyToScreen(const Row* source);
// CopyToScreen from the line pool: the 25 rows that start offset bytes into block.
void CopyPoolToScreen(PoolBlock block, uint32_t offset);
// Shows the cursor with scan lines 5 to 6, or hides it.
void SetTextCursor(bool visible);

// ---- Console service ---------------------------------------------------------

// Ensures a text mode, reads the screen size, sets TextAttribute from the cell
// under the cursor (without bit 7). First step of start-up.
void InitConsole();
// The cursor position, counted from 1.
void GetCursorPosition(uint8_t* column, uint8_t* row);
// Moves the cursor; a position off the screen is ignored.
void SetCursorPosition(uint8_t column, uint8_t row);
// Fills the whole screen with blanks in TextAttribute; cursor to 1,1.
void ClearScreen();
// The attribute that ClearScreen, WriteText and scrolling give to the cells they write.
extern uint8_t TextAttribute;
// Writes text at the cursor, wrapping at the last column and scrolling at the bottom.
void WriteText(const char* text);
// Carriage return and line feed, scrolling at the bottom row.
void WriteLineEnd();
// Returns after about that many milliseconds; input keeps arriving meanwhile.
void DelayMs(uint16_t milliseconds);
// How the display shows attribute bit 7: blink (false, the setting at start) or
// background colours 8-15 (true, "iCE colours"). Asked for at start-up when the
// container says its art is drawn for bright backgrounds; put back at shut-down.
void SetBrightBackgrounds(bool bright);

// ---- Keyboard latch ----------------------------------------------------------

// The latest scan-code byte (set 1) from the keyboard: written in one store by
// KeyboardHandler, read in one load by the event loop. Never a queue. Its type
// comes from the target's platform.h: a volatile byte where the writer is an
// interrupt, an atomic byte where it may be another thread or a signal handler.
extern ScanLatch LastScan;

// Takes the keyboard from the system: from now on every keyboard byte reaches LastScan.
void InstallKeyboardHandler();
// Gives the keyboard back to the system as it was before the install.
void RemoveKeyboardHandler();
// Runs once per keyboard byte: stores it in LastScan.
void KeyboardHandler();

// ---- Idle --------------------------------------------------------------------

// Called by the waits of the event loop between rounds of their tests: returns
// as soon as keyboard or mouse input may have changed, without burning a CPU.
void WaitForInput();

// ---- Mouse (console/mouse.cpp over the driver of console/<target>/mouse.cpp) --

extern bool MousePresent;
extern uint8_t MouseShiftX;
extern uint8_t MouseShiftY;

void InitMouse();
void SetMouseShifts();
void ShowMouse();
void HideMouse();
uint16_t MouseColumn();
uint16_t MouseRow();
bool LeftButtonDown();
bool RightButtonDown();

// What the mouse unit asks of the target: the mouse driver's functions 0000h-0003h
// (function number in AX; results in AX, BX, CX, DX) and the current video mode.
struct MouseRegisters {
    uint16_t AX;
    uint16_t BX;
    uint16_t CX;
    uint16_t DX;
};
void CallMouseDriver(MouseRegisters* registers);
uint8_t QueryVideoMode();
