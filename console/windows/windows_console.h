// What the Windows console's three parts share: the console's handles, the lock
// and wake-up between the input thread and the viewer's thread, and the mouse
// state that the input thread keeps. Private to console/windows/.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console/console.h"

// ---- screen.cpp ----------------------------------------------------------------

extern HANDLE UserScreen;    // the screen buffer that was active at start (CONOUT$)
extern HANDLE ConsoleInput;  // CONIN$
extern HANDLE Wake;          // auto-reset event: news for the viewer's waits
extern SRWLOCK InputLock;    // over the latch's queue, the mouse state and ResizePending
extern bool PictureFits;     // the window holds the 80x25 picture (else it shows a notice)
extern bool ResizePending;   // the window's size may have changed

// The console's input and a screen buffer of the viewer's own, sized to the window,
// become the viewer's: the first draw after this shows that buffer.
void TakeScreen();
// Gives the console back as the viewer found it: the user's screen buffer active
// again, the input modes as they were, the viewer's unread input dropped. Safe from
// any thread and more than once.
void GiveConsoleBack();

// ---- keyboard.cpp --------------------------------------------------------------

// A step of the viewer begins (a draw, a wait or a pause): a press that the viewer
// has looked at may now be let go. True when this changed the latch or the buttons.
bool BeginViewerStep();
// The viewer comes back from a draw or a wait and looks at its input: what came
// before this is seen by the tests and actions that follow.
void NoteViewerLook();

// ---- The mouse, as the input thread keeps it (under InputLock) -----------------------

extern uint16_t PointerColumn;     // the cell under the pointer, in the viewer's buffer
extern uint16_t PointerRow;
extern uint8_t ButtonsDown;        // bit 0 left, bit 1 right, as the viewer should see them
