// The text screen and the console service on a POSIX terminal. The console is the
// controlling terminal (/dev/tty), whatever standard output is. The screen the
// viewer found is kept by the terminal itself: the viewer draws on the alternate
// screen, and leaving it shows the main screen again with the cursor where it was.
// Also the signals: a resize or a continue redraws, a terminating or fatal signal
// gives the terminal back before the process ends.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "console/console.h"
#include "console/posix/terminal.h"

constexpr int NoTerminalStatus = 1;  // documented in README.md

uint8_t TextAttribute;
int Terminal;
struct termios SavedSettings;
bool MouseReported;
bool PictureHidden;

static TerminalOutput Output;
static ScreenPainter Painter;
static unsigned Columns = ScreenColumns;
static unsigned Rows = ScreenRows;
static bool KittyKeyboard;     // the terminal speaks the kitty keyboard protocol
// GNU screen (it answers CSI > c with 83) holds back a lone ESC byte from the
// terminal around it while the program in it has the mouse reported, until more
// input comes from there: the first Esc would do nothing, the second bring both.
// So while the viewer waits there, it has screen pass a status request (CSI 5n in
// a device control string, which screen writes out as it is) to that terminal
// every EscapeNudgeMs: the answer is input that brings a held ESC along.
static bool NudgesEscape;
constexpr int EscapeNudgeMs = 200;
static struct termios RawSettings;
int MainWake[2];

// Leaving the viewer's screen: the modes it set, undone in reverse order. The
// kitty keyboard flags are popped while still on the alternate screen, and only
// where they were pushed; the mouse modes are reset everywhere (harmless).
static const char RestoreModes[] = "\x1b[<u"
                                   "\x1b[?1006l\x1b[?1003l\x1b[?1000l"  // mouse reports
                                   "\x1b[r\x1b[?7h\x1b[0m\x1b[?25h"      // scroll region, autowrap, colours, cursor
                                   "\x1b[?1049l";                        // the main screen and its cursor
constexpr unsigned KittyPopLength = 4;

static volatile sig_atomic_t ScreenTaken;  // the alternate screen is the viewer's
static volatile sig_atomic_t ResizePending;
static volatile sig_atomic_t ContinuePending;

uint32_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// ---- Signals ------------------------------------------------------------------------

// Every signal whose default action ends the process.
static const uint8_t EndingSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                        SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                        SIGSYS, SIGTRAP};

static const char* RestoreText() { return RestoreModes + (KittyKeyboard ? 0 : KittyPopLength); }
static unsigned RestoreLength() { return sizeof RestoreModes - 1 - (KittyKeyboard ? 0 : KittyPopLength); }

// Gives the terminal its screen back, with write(2) only. Where the terminal did
// not say that it has an alternate screen (GNU screen has it off by default), the
// picture may be on its only screen: it is cleared first, in the default colours
// (on an alternate screen that is harmless).
static void WriteRestoreModes()
{
    static const char ClearPicture[] = "\x1b[0m\x1b[2J";
    if (!Input.AlternateScreen)
        (void)!write(Terminal, ClearPicture, sizeof ClearPicture - 1);
    (void)!write(Terminal, RestoreText(), RestoreLength());
}

// Has the terminal raise SIGIO for this process whenever input arrives (on: 1),
// or no more (0). Async-signal-safe.
static void SignalInput(int on)
{
    if (on)
        fcntl(Terminal, F_SETOWN, getpid());
    ioctl(Terminal, FIOASYNC, &on);
}

// Gives the terminal back with write(2), ioctl and tcsetattr only, then lets the
// signal end the process as it would have (the handler was reset on entry).
static void EndOnSignal(int signal)
{
    if (ScreenTaken)
        WriteRestoreModes();
    SignalInput(0);
    tcsetattr(Terminal, TCSAFLUSH, &SavedSettings);  // harmless when they were never changed
    raise(signal);
}

// A resize or a continue: noted for ServiceSignals, and the wait in ReadInput woken.
static void NoteSignal(int signal)
{
    if (signal == SIGWINCH)
        ResizePending = 1;
    else
        ContinuePending = 1;
    int saved = errno;
    (void)!write(MainWake[1], "", 1);
    errno = saved;
}

static void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    action.sa_flags = SA_RESETHAND;
    for (int signal : EndingSignals)
        sigaction(signal, &action, nullptr);
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    sigaction(SIGCONT, &action, nullptr);
    // A stop request (kill -TSTP) would stop the viewer with the terminal taken: it
    // is refused. Ctrl-Z is just a key in raw mode.
    action.sa_handler = SIG_IGN;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = TakeSignalledInput;
    sigaction(SIGIO, &action, nullptr);
}

// ---- The terminal's size and modes -----------------------------------------------

static void ReadSize()
{
    struct winsize size = {};
    if (ioctl(Terminal, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 && size.ws_row != 0) {
        Columns = size.ws_col;
        Rows = size.ws_row;
    }
    Painter.ErasesToPictureEdge = Columns == ScreenColumns;
    PictureHidden = Columns < ScreenColumns || Rows < ScreenRows;
}

static bool ScreenFits() { return !PictureHidden; }

static void SetSettings(const struct termios* settings, int when)
{
    while (tcsetattr(Terminal, when, settings) != 0 && errno == EINTR) {
    }
}

// Alternate screen (which also saves the cursor), autowrap off, the cursor hidden
// (as the viewer hides it before it takes the keyboard), mouse reports with any
// motion in SGR form.
static void EnterModes()
{
    PutText(&Output, "\x1b[?1049h\x1b[?7l\x1b[?25l");
    if (MouseReported)
        PutText(&Output, "\x1b[?1000h\x1b[?1003h\x1b[?1006h");
}

// The kitty keyboard flags 11: disambiguate (1), event types (2), all keys as
// escape codes (8). Pushed on taking the screen; set again after a continue, as the
// pushed entry may still be there.
static void PutKittyFlags(const char* operation)
{
    if (KittyKeyboard)
        PutText(&Output, operation);
}

// A clean screen, then the picture from the shadow, or a notice when the terminal
// is too small for it.
static void RedrawAll()
{
    static const char Notice[] = "Please make this window at least 80x25";
    PutText(&Output, "\x1b[0m\x1b[2J");
    ForgetScreen(&Painter);
    if (ScreenFits()) {
        PaintScreen(&Painter, Painter.Shadow, &Output);
    } else {
        unsigned length = sizeof Notice - 1;
        PutText(&Output, "\x1b[");
        PutNumber(&Output, (Rows + 1) / 2);
        PutText(&Output, ";");
        PutNumber(&Output, Columns > length ? (Columns - length) / 2 + 1 : 1);
        PutText(&Output, "H");
        Put(&Output, Notice, length);
    }
    Flush(&Output);
}

// Does what the signal handlers noted, outside the handlers: the program's own
// output is never cut into.
static void ServiceSignals()
{
    if (!ScreenTaken)
        return;
    if (ContinuePending) {
        ContinuePending = 0;
        SetSettings(&RawSettings, TCSANOW);
        EnterModes();
        PutKittyFlags("\x1b[=11;1u");
        ResizePending = 1;
    }
    if (ResizePending) {
        ResizePending = 0;
        ReadSize();
        RedrawAll();
    }
}

// ScreenTaken is set first and cleared last, so that a terminating signal at any
// moment gives back at least all that was taken (undoing a mode twice is harmless).
// From here on the terminal's input arrives by SIGIO (see keyboard.cpp).
void TakeTerminal()
{
    RawSettings = SavedSettings;
    RawSettings.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    RawSettings.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    RawSettings.c_oflag &= ~OPOST;  // a line feed only moves down (the painter's scroll)
    RawSettings.c_cc[VMIN] = 1;
    RawSettings.c_cc[VTIME] = 0;
    SetSettings(&RawSettings, TCSAFLUSH);  // keys typed before now stay out of LastScan
    SignalInput(1);
    ScreenTaken = 1;
    EnterModes();
    PutKittyFlags("\x1b[>11u");
    ReadSize();
    ForgetScreen(&Painter);
    if (!ScreenFits())
        RedrawAll();
    Flush(&Output);
}

static void GiveScreenBack()
{
    Flush(&Output);
    WriteRestoreModes();
    ScreenTaken = 0;
}

// No more SIGIO first, so that nothing reads the terminal once it is the shell's again.
void RestoreSettings()
{
    SignalInput(0);
    SetSettings(&SavedSettings, TCSAFLUSH);
}

// ---- Console service ------------------------------------------------------------------

static bool StartsWith(const char* text, const char* start)
{
    if (text == nullptr)
        return false;
    while (*start != 0 && *text == *start)
        ++text, ++start;
    return *start == 0;
}

static bool Contains(const char* text, const char* part)
{
    for (; text != nullptr && *text != 0; ++text) {
        if (StartsWith(text, part))
            return true;
    }
    return false;
}

// The end before anything was changed: a line on standard error, status 1.
[[noreturn]] static void EndWithoutPicture(const char* message, unsigned length)
{
    (void)!write(STDERR_FILENO, message, length);
    _exit(NoTerminalStatus);
}

// Opens the controlling terminal; without one, or with one that cannot show a
// picture (TERM unset or dumb), the program ends at once with a line on standard
// error, having changed nothing.
void InitConsole()
{
    static const char NoTerminal[] = "This needs a terminal to show itself.\n";
    static const char DumbTerminal[] = "This needs a terminal that can show a picture: TERM is dumb or unset.\n";
    const char* term = getenv("TERM");
    if (term == nullptr || *term == 0 || StartsWith(term, "dumb"))
        EndWithoutPicture(DumbTerminal, sizeof DumbTerminal - 1);
    Terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Terminal < 0 || tcgetattr(Terminal, &SavedSettings) != 0)
        EndWithoutPicture(NoTerminal, sizeof NoTerminal - 1);
    Output.File = Terminal;
    TextAttribute = 7;  // the terminal's cells cannot be read; its default colours are used
    // Every xterm-like terminal reports the mouse; the system console does not.
    MouseReported = !StartsWith(term, "linux");
    ChooseShortcuts(&Painter, term, getenv("TMUX") != nullptr, getenv("STY") != nullptr);
    ReadSize();
    (void)!pipe2(MainWake, O_NONBLOCK | O_CLOEXEC);
    InstallSignalHandlers();
}

// The colours: exact 24-bit ones where the terminal read the colour set back as
// 24-bit, else the nearest of 256 where TERM says it has them, else the 16 ANSI
// colours. Where no colour was read back, COLORTERM (truecolor, 24bit) is trusted,
// but not by a terminal that presents itself as a VT100 (device attributes class
// 1): that is a multiplexer such as GNU screen or tmux, and the variable came from
// the terminal around it.
static void ChooseColours()
{
    const char* colourTerm = getenv("COLORTERM");
    bool direct = StartsWith(colourTerm, "truecolor") || StartsWith(colourTerm, "24bit");
    if (Input.ColourReported)
        direct = Input.DirectColour;
    else if (Input.AttributesClass == 1)
        direct = false;
    if (direct)
        Painter.Colours = ColourMode::TrueColour;
    else if (Contains(getenv("TERM"), "256col"))
        Painter.Colours = ColourMode::Palette256;
    else
        Painter.Colours = ColourMode::Ansi16;
}

// Asks the terminal, in one breath, where the cursor is (CSI 6n), whether it
// speaks the kitty keyboard protocol (CSI ? u), whether it has an alternate screen
// (CSI ? 1049 $ p) and what it is (CSI > c); the device attributes asked last
// (CSI c) close the replies, since every terminal answers them. A terminal of the
// VT220 family or later (class 62 on), which takes device control strings without
// showing them, is then asked to read back a 24-bit colour (DCS $ q m ST, a second
// round). Echo and line input are off meanwhile. The cursor is 1,1 when no answer
// comes within about a second.
void GetCursorPosition(uint8_t* column, uint8_t* row)
{
    struct termios quiet = SavedSettings;
    quiet.c_lflag &= ~(ECHO | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    SetSettings(&quiet, TCSANOW);
    PutText(&Output, "\x1b[6n\x1b[?u\x1b[?1049$p\x1b[>c\x1b[c");
    Flush(&Output);
    AwaitReply(&Input.AttributesReported);
    if (Input.AttributesClass >= 62) {
        Input.AttributesReported = false;
        PutText(&Output, "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[c");
        Flush(&Output);
        AwaitReply(&Input.AttributesReported);
    }
    SetSettings(&SavedSettings, TCSANOW);
    ChooseColours();
    KittyKeyboard = Input.KittyReported;
    Input.KeyReleases = KittyKeyboard;
    NudgesEscape = MouseReported && Input.TerminalId == 83;
    *column = Input.CursorReported ? static_cast<uint8_t>(Input.CursorColumn) : 1;
    *row = Input.CursorReported ? static_cast<uint8_t>(Input.CursorRow) : 1;
}

// Where the terminal has an alternate screen, it put the cursor back with its main
// screen. Elsewhere the picture was cleared (see WriteRestoreModes), and the cursor
// goes back where it was at start, where that is known.
void SetCursorPosition(uint8_t column, uint8_t row)
{
    if (Input.AlternateScreen || !Input.CursorReported)
        return;
    PutText(&Output, "\x1b[");
    PutNumber(&Output, row);
    PutText(&Output, ";");
    PutNumber(&Output, column);
    PutText(&Output, "H");
    Flush(&Output);
}

// Shut-down's step from the viewer's screen back to the one it found: the modes are
// undone and the terminal shows its main screen again, cursor included. With the
// terminal not taken there is nothing to clear.
void ClearScreen()
{
    if (ScreenTaken)
        GiveScreenBack();
}

// The viewer's own messages, plain ASCII, in the terminal's default colours:
// TextAttribute is 7 whenever the viewer writes.
void WriteText(const char* text)
{
    PutText(&Output, text);
    Flush(&Output);
}

void WriteLineEnd()
{
    PutText(&Output, "\r\n");
    Flush(&Output);
}

// A step of the viewer. Input keeps arriving meanwhile (by SIGIO); the pause sleeps
// its full time, however often input or a signal cuts a wait short.
void DelayMs(uint16_t milliseconds)
{
    NoteViewerPause();
    uint32_t start = NowMs();
    for (int32_t left = milliseconds; left > 0; left = milliseconds - static_cast<int32_t>(NowMs() - start))
        ReadInput(left);
    ServiceSignals();
}

// ---- Text screen ------------------------------------------------------------------------

// The terminal's screen cannot be read back; the terminal keeps it instead (see ClearScreen).
void CopyFromScreen(Row* destination)
{
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
        destination[i / ScreenColumns].Cells[i % ScreenColumns] = Cell{' ', 7};
}

// A step of the viewer, after which it looks at its input. Sends what differs from
// the shadow. Before the terminal is taken and after it is given back there is no
// screen of the viewer's to draw on.
void CopyToScreen(const Row* source)
{
    NoteViewerStep();
    ServiceSignals();
    if (ScreenTaken && ScreenFits()) {
        PaintScreen(&Painter, source, &Output);
        Flush(&Output);
    } else if (ScreenTaken) {
        memcpy(Painter.Shadow, source, ScreenBytes);
        ForgetScreen(&Painter);
    }
    NoteViewerLook();
}

// Attribute bit 7 as bright backgrounds or as blink: the next paint is complete.
void SetBrightBackgrounds(bool bright)
{
    Painter.BrightBackgrounds = bright;
    ForgetScreen(&Painter);
}

// On the viewer's screen only; the terminal's own cursor comes back with its main screen.
void SetTextCursor(bool visible)
{
    if (!ScreenTaken)
        return;
    PutText(&Output, visible ? "\x1b[?25h" : "\x1b[?25l");
    Flush(&Output);
}

// ---- Idle ------------------------------------------------------------------------------

// A step of the viewer, after which it looks at its input. Sleeps in ReadInput
// until the keys or the mouse change or a signal asks for a redraw; returns at once
// when the step itself changed them (a press the viewer has looked at let go).
void WaitForInput()
{
    NoteViewerStep();
    uint32_t nudged = NowMs();
    while (!ReadInput(NudgesEscape ? EscapeNudgeMs : -1)) {
        if (NudgesEscape && NowMs() - nudged >= EscapeNudgeMs) {
            PutText(&Output, "\x1bP\x1b[5n\x1b\\");  // through screen: CSI 5n to the terminal around it
            Flush(&Output);
            nudged = NowMs();
        }
    }
    ServiceSignals();
    NoteViewerLook();
}
