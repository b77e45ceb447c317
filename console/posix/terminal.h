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
// Waits up to timeoutMs (-1: for ever, 0: not at all) for the terminal's input or a
// signal, decodes what came (and the timeouts that fell due) and hands the scan
// codes to KeyboardHandler. True when the keys, the mouse or a signal brought news.
bool ReadInput(int timeoutMs);
// Reads input until *reported becomes true or about a second has passed. Returns *reported.
bool AwaitReply(const bool* reported);
// The viewer drew or paused: a key pressed once may now be released.
void NoteViewerStep();
