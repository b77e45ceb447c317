// The keyboard latch on a POSIX terminal. Installing the handler takes the terminal
// (raw mode, alternate screen, mouse and keyboard modes) and has it raise SIGIO
// whenever input arrives, as the PC's keyboard raises its interrupt: the signal
// handler reads the bytes there and then, whatever the main thread is doing, and
// hands each scan code to KeyboardHandler. The viewer's waits (WaitForInput,
// DelayMs) sleep until input or a signal wakes them, and take the timeouts.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "console/console.h"
#include "console/posix/terminal.h"

ScanLatch LastScan;
TerminalInput Input;

static uint8_t KeyboardPort;  // the decoder's latest byte: the PC's port 60h
static bool Installed;        // before the install, keys are read only to be dropped

// The viewer's progress (see ViewerProgress). The main thread writes each in one
// aligned 32-bit store; the SIGIO handler, which interrupts that thread, reads them.
static volatile uint32_t Looks;
static volatile uint32_t StepLooks;
static bool PausedSinceLook;

void KeyboardHandler() { LastScan = KeyboardPort; }

// The releases that waited for this step happen at once (the decoder runs in the
// SIGIO handler only); with none waiting there is nothing to run.
void NoteViewerStep()
{
    StepLooks = Looks;
    if (ReleaseWaitsForViewer(&Input))
        raise(SIGIO);
}

void NoteViewerLook()
{
    Looks = Looks + 1;
    PausedSinceLook = false;
}

// The first pause after a look counts as a look: the viewer pauses only after it
// has acted on its keys (see ViewerProgress). Its mouse tests come earlier in its
// round, so a click whose press and release both come between those and this
// pause goes unseen, as a click that short would on the PC.
void NoteViewerPause()
{
    if (!PausedSinceLook)
        NoteViewerLook();
    PausedSinceLook = true;
    NoteViewerStep();
}

// SIGIO: the terminal has input. Reads all it holds (never waiting), decodes it
// with the timeouts that fell due, hands the scan codes to KeyboardHandler and,
// when bytes came or the keys or the mouse changed, wakes a waiting main thread.
// The decoder runs here only: when the main thread wants it, it raises SIGIO
// itself. A handler is never entered again while it runs (its own signal is
// blocked meanwhile), so neither is the decoder; this costs no sigprocmask around
// the main thread's reads and no flag, and the main thread only reads the
// decoder's state (the mouse, the timeouts pending), but before the install.
void TakeSignalledInput(int)
{
    int saved = errno;
    bool news = false;
    for (;;) {
        struct pollfd terminal = {Terminal, POLLIN, 0};
        uint8_t bytes[64];
        ssize_t count = 0;
        if (poll(&terminal, 1, 0) > 0) {
            count = read(Terminal, bytes, sizeof bytes);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
                raise(SIGHUP);  // the terminal has gone: end as a hang-up ends the program
        }
        unsigned got = count > 0 ? static_cast<unsigned>(count) : 0;
        DecodeInput(&Input, bytes, got, NowMs(), ViewerProgress{Looks, StepLooks});
        news |= got != 0 || Input.ScanCount != 0 || Input.MouseChanged;
        for (unsigned i = 0; Installed && i < Input.ScanCount; ++i) {
            KeyboardPort = Input.Scans[i];
            KeyboardHandler();
        }
        Input.ScanCount = 0;
        Input.MouseChanged = false;
        if (got < sizeof bytes)
            break;
    }
    if (news)
        (void)!write(MainWake[1], "", 1);
    errno = saved;
}

// Once installed, input arrives by SIGIO and only the wake-up pipe is watched;
// before that the terminal itself is. The SIGIO handler is raised here only when
// there is work for it: input that came without a signal, or a decoder timeout due.
bool ReadInput(int timeoutMs)
{
    uint32_t start = NowMs();
    int32_t decoderTimeout = NextInputTimeout(&Input, start);
    if (decoderTimeout >= 0 && (timeoutMs < 0 || decoderTimeout < timeoutMs))
        timeoutMs = decoderTimeout;
    struct pollfd files[2] = {{Installed ? -1 : Terminal, POLLIN, 0}, {MainWake[0], POLLIN, 0}};
    int ready = poll(files, 2, timeoutMs);  // EINTR: a handler ran, and wrote to MainWake if it brought news
    bool due = decoderTimeout >= 0 && static_cast<int32_t>(NowMs() - start) >= decoderTimeout;
    if (files[0].revents != 0 || due)
        raise(SIGIO);
    bool news = false;
    char drained[32];
    ssize_t got;
    while (ready != 0 && (got = read(MainWake[0], drained, sizeof drained)) > 0) {
        news = true;
        if (got < static_cast<ssize_t>(sizeof drained))
            break;
    }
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
    Installed = true;
    TakeTerminal();  // from here on the terminal raises SIGIO
}

// Input that came after the last look is dropped with the terminal's settings:
// keys pressed for the viewer never reach the shell.
void RemoveKeyboardHandler() { RestoreSettings(); }
