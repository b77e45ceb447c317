// What the POSIX console's three parts share: the controlling terminal, its
// settings and the decoder of its input. Private to console/posix/.
#pragma once

#include <stdint.h>
#include <termios.h>

#include "console/posix/terminal_input.h"
#include "console/posix/terminal_output.h"

// ---- screen.cpp ----------------------------------------------------------------

extern int Terminal;                   // /dev/tty, opened by InitConsole
extern int MainWake[2];                // a pipe the signal handlers write to, so that waits wake
extern struct termios SavedSettings;   // as InitConsole found them
extern bool MouseReported;             // TERM names a terminal that reports the mouse
extern bool PictureHidden;             // the window is too small: a notice hides the picture

// Raw mode, the alternate screen, the cursor, the mouse modes and the keyboard
// protocol: the terminal becomes the viewer's, and from then on a terminating
// signal gives it back before the program ends.
void TakeTerminal();
// The terminal settings as they were; the input still unread is dropped.
void RestoreSettings();
// Monotonic milliseconds.
uint32_t NowMs();

// ---- keyboard.cpp --------------------------------------------------------------

extern TerminalInput Input;
// The SIGIO handler, the one place where the terminal's input is decoded (installed
// by InitConsole; the terminal raises SIGIO from TakeTerminal on).
void TakeSignalledInput(int);
// Waits up to timeoutMs (-1: for ever, 0: not at all; less when a timeout of the
// decoder falls due sooner) for news: a wake-up from the SIGIO handler (the keys or
// the mouse changed) or from another signal, or input that came without a signal
// (before the install); then has the decoder take that and the timeouts due. True
// when there was news; a wake-up that came before the call ends the wait at once.
bool ReadInput(int timeoutMs);
// Reads input until *reported becomes true or about a second has passed. Returns *reported.
bool AwaitReply(const bool* reported);
// A step of the viewer begins (a draw or a wait; a pause with NoteViewerPause):
// a press the viewer has taken is released now (see ViewerProgress).
void NoteViewerStep();
void NoteViewerPause();
// The viewer comes back from a wait or a draw, and looks at its input.
void NoteViewerLook();
