// The keyboard latch on a POSIX terminal. Installing the handler takes the terminal
// (raw mode, alternate screen, mouse and keyboard modes). The terminal's bytes are
// decoded into scan codes, each handed to KeyboardHandler as the PC's keyboard
// controller would hand it on, by ReadInput: the viewer's waits (WaitForInput,
// DelayMs) sleep in it, and every draw looks in on it, so input is taken wherever
// the event loop can notice it and the program sleeps when nothing happens.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "console/console.h"
#include "console/posix/terminal.h"

ScanLatch LastScan;
TerminalInput Input;

static uint8_t KeyboardPort;  // the decoder's latest byte: the PC's port 60h
static uint32_t ViewerSteps;
static bool Installed;        // before the install, keys are read only to be dropped

void KeyboardHandler() { LastScan = KeyboardPort; }

void NoteViewerStep() { ++ViewerSteps; }

bool ReadInput(int timeoutMs)
{
    struct pollfd files[2] = {{Terminal, POLLIN, 0}, {MainWake[0], POLLIN, 0}};
    if (poll(files, 2, timeoutMs) < 0)
        return true;  // a signal: let the caller look at what it noted
    uint8_t bytes[64];
    ssize_t count = 0;
    if (files[0].revents != 0) {
        count = read(Terminal, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            raise(SIGHUP);  // the terminal has gone: end as a hang-up ends the program
    }
    char drained[16];
    if (files[1].revents != 0)
        (void)!read(MainWake[0], drained, sizeof drained);  // a signal's wake-up; its note is read elsewhere
    DecodeInput(&Input, bytes, count > 0 ? static_cast<unsigned>(count) : 0, NowMs(), ViewerSteps);
    bool news = Input.ScanCount != 0 || Input.MouseChanged || files[1].revents != 0;
    for (unsigned i = 0; Installed && i < Input.ScanCount; ++i) {
        KeyboardPort = Input.Scans[i];
        KeyboardHandler();
    }
    Input.ScanCount = 0;
    Input.MouseChanged = false;
    return news;
}

bool AwaitReply(const bool* reported)
{
    uint32_t start = NowMs();
    for (int32_t left = 1000; !*reported && left > 0; left = 1000 - static_cast<int32_t>(NowMs() - start))
        ReadInput(left);
    return *reported;
}

void InstallKeyboardHandler()
{
    TakeTerminal();
    Installed = true;
}

// Input that came after the last look is dropped with the terminal's settings:
// keys pressed for the viewer never reach the shell.
void RemoveKeyboardHandler() { RestoreSettings(); }
