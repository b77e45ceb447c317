// The text screen and the console service on the Windows console. The viewer draws
// on a screen buffer of its own; the user's buffer, which the console keeps as it
// was, becomes the active one again at the end and on every other way out (a break
// or close event, a fault), and the banner is written to it at its cursor. Only
// the rows that changed are written, through a code page 437 table. Attribute bit 7
// blinks (both phases drawn in turn while such cells are shown) unless bright
// backgrounds are asked for. Also the viewer's waits: they block on an event that
// the input thread sets, and wake for nothing else but the blink.
#include <string.h>

#include "console/windows/console_cells.h"
#include "console/windows/windows_console.h"

constexpr int NoConsoleStatus = 1;  // documented in README.md
constexpr DWORD BreakStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT: what a break ends a program with
constexpr DWORD CursorSize = 25;  // scan lines 5 to 6 of a cell's 8, in per cent
constexpr ULONGLONG Never = ~0ull;

uint8_t TextAttribute;
HANDLE UserScreen;
HANDLE ConsoleInput;
HANDLE Wake;
SRWLOCK InputLock;  // zero is SRWLOCK_INIT
bool PictureFits;
bool ResizePending;

static HANDLE ViewerScreen;
static DWORD SavedInputMode;
static WORD UserAttributes;        // the user's buffer's text attribute, put back after each message
static volatile LONG InputTaken;   // the input modes are the viewer's
static volatile LONG ScreenTaken;  // the viewer's buffer is prepared, and is drawn on
static volatile LONG ScreenShown;  // the viewer's buffer is the active one
static bool BrightBackgrounds;
static bool PictureBlinks;         // blinking cells are on the screen
static bool RepaintAll;            // the buffer's rows no longer match Shown
static SMALL_RECT Window;          // the viewer's buffer's window

static Row Picture[ScreenRows];                       // the rows last given to CopyToScreen
static CHAR_INFO Shown[ScreenRows][ScreenColumns];    // the picture as written to the buffer

// ---- Giving the console back ------------------------------------------------------------

// The user's buffer is the active one again; nothing more is drawn.
static void GiveScreenBack()
{
    ScreenTaken = 0;
    if (InterlockedExchange(&ScreenShown, 0))
        SetConsoleActiveScreenBuffer(UserScreen);
}

void GiveConsoleBack()
{
    GiveScreenBack();
    if (InterlockedExchange(&InputTaken, 0)) {
        FlushConsoleInputBuffer(ConsoleInput);  // keys pressed for the viewer never reach the shell
        SetConsoleMode(ConsoleInput, SavedInputMode);
    }
}

// Ctrl+C (while the console processes it), Ctrl+Break, closing the window, logoff
// and shutdown: the console back, then the end the break would have made.
static BOOL WINAPI EndOnBreak(DWORD)
{
    GiveConsoleBack();
    ExitProcess(BreakStatus);
}

// A fault: the console back, then the system's own handling goes on.
static LONG WINAPI GiveBackOnFault(EXCEPTION_POINTERS*)
{
    GiveConsoleBack();
    return EXCEPTION_CONTINUE_SEARCH;
}

// ---- Drawing ----------------------------------------------------------------------------------

static bool BlinkHidden() { return !BrightBackgrounds && GetTickCount64() / BlinkPhaseMs % 2 == 1; }

// Milliseconds to the next blink phase while blinking cells are shown, else INFINITE.
static DWORD NextBlink()
{
    if (!PictureBlinks || !PictureFits || !ScreenShown)
        return INFINITE;
    return static_cast<DWORD>(BlinkPhaseMs - GetTickCount64() % BlinkPhaseMs);
}

// A window too small for the picture shows a notice in its middle until it grows.
static void DrawNotice()
{
    static const char Notice[] = "Please make this window at least 80x25";
    DWORD length = sizeof Notice - 1;
    SHORT columns = static_cast<SHORT>(Window.Right - Window.Left + 1);
    SHORT rows = static_cast<SHORT>(Window.Bottom - Window.Top + 1);
    COORD at = {static_cast<SHORT>(Window.Left + (columns > static_cast<SHORT>(length) ? (columns - length) / 2 : 0)),
                static_cast<SHORT>(Window.Top + (rows - 1) / 2)};
    DWORD written;
    WriteConsoleOutputCharacterA(ViewerScreen, Notice, length < static_cast<DWORD>(columns) ? length : columns, at,
                                 &written);
}

// Writes the rows of Picture that differ from what the buffer shows (all of them
// after a clear), in one call for the span from the first to the last such row.
static void Paint()
{
    if (!PictureFits)
        return;
    bool hidden = BlinkHidden();
    int first = ScreenRows, last = -1;
    PictureBlinks = false;
    for (int row = 0; row < ScreenRows; ++row) {
        bool changed = RepaintAll;
        for (int column = 0; column < ScreenColumns; ++column) {
            Cell cell = Picture[row].Cells[column];
            CHAR_INFO shown;
            shown.Char.UnicodeChar = static_cast<WCHAR>(Cp437Glyph(cell.Character));
            shown.Attributes = ConsoleAttribute(cell.Attribute, BrightBackgrounds, hidden);
            PictureBlinks |= (cell.Attribute & 0x80) != 0 && !BrightBackgrounds;
            CHAR_INFO& old = Shown[row][column];
            changed |= old.Char.UnicodeChar != shown.Char.UnicodeChar || old.Attributes != shown.Attributes;
            old = shown;
        }
        if (changed) {
            first = row < first ? row : first;
            last = row;
        }
    }
    RepaintAll = false;
    if (last < 0)
        return;
    SMALL_RECT region = {0, static_cast<SHORT>(first), ScreenColumns - 1, static_cast<SHORT>(last)};
    WriteConsoleOutputW(ViewerScreen, &Shown[0][0], COORD{ScreenColumns, ScreenRows}, COORD{0, static_cast<SHORT>(first)},
                        &region);
}

// After a resize (and before the first draw): the window's size read again, the
// buffer cleared, and the picture or the notice drawn afresh.
static void ServiceResize()
{
    AcquireSRWLockExclusive(&InputLock);
    bool pending = ResizePending;
    ResizePending = false;
    ReleaseSRWLockExclusive(&InputLock);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!pending || !GetConsoleScreenBufferInfo(ViewerScreen, &info))
        return;
    Window = info.srWindow;
    PictureFits = Window.Right - Window.Left + 1 >= ScreenColumns && Window.Bottom - Window.Top + 1 >= ScreenRows;
    DWORD written;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    FillConsoleOutputCharacterW(ViewerScreen, L' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(ViewerScreen, 7, cells, COORD{0, 0}, &written);
    RepaintAll = true;
    if (PictureFits)
        Paint();
    else
        DrawNotice();
}

// The console's input becomes the viewer's (no line input, echo or quick-edit;
// mouse and window events), and its buffer takes the window's size, with the
// picture at its top left. The user's buffer is untouched.
void TakeScreen()
{
    SetConsoleMode(ConsoleInput, ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    FlushConsoleInputBuffer(ConsoleInput);  // keys typed before now are not the viewer's
    InputTaken = 1;
    CONSOLE_SCREEN_BUFFER_INFO user;
    if (GetConsoleScreenBufferInfo(UserScreen, &user)) {
        SMALL_RECT window = {0, 0, static_cast<SHORT>(user.srWindow.Right - user.srWindow.Left),
                             static_cast<SHORT>(user.srWindow.Bottom - user.srWindow.Top)};
        SetConsoleWindowInfo(ViewerScreen, TRUE, &window);
        SetConsoleScreenBufferSize(ViewerScreen, COORD{static_cast<SHORT>(window.Right + 1), static_cast<SHORT>(window.Bottom + 1)});
    }
    ResizePending = true;
    ScreenTaken = 1;
}

// ---- Text screen ------------------------------------------------------------------------------

// The console keeps the user's screen itself (see ClearScreen): nothing to record.
void CopyFromScreen(Row* destination)
{
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
        destination[i / ScreenColumns].Cells[i % ScreenColumns] = Cell{' ', 7};
}

// A step of the viewer, after which it looks at its input. Before the install and
// after the end there is no screen of the viewer's to draw on; the first draw makes
// its buffer the active one.
void CopyToScreen(const Row* source)
{
    BeginViewerStep();
    if (!ScreenTaken)
        return;  // no look: nothing reads the input before the install or after the end
    memcpy(Picture, source, sizeof Picture);
    ServiceResize();
    Paint();
    if (!ScreenShown && ScreenTaken) {
        SetConsoleActiveScreenBuffer(ViewerScreen);
        ScreenShown = 1;
    }
    NoteViewerLook();
}

// On the viewer's buffer only; the user's cursor stays as it is in the user's buffer.
void SetTextCursor(bool visible)
{
    CONSOLE_CURSOR_INFO cursor = {CursorSize, visible};
    SetConsoleCursorInfo(ViewerScreen, &cursor);
}

void SetBrightBackgrounds(bool bright)
{
    BrightBackgrounds = bright;
    RepaintAll = true;
}

// ---- Console service ---------------------------------------------------------------------

// Opens the console's active buffer and input; without a console the program cannot
// show anything and ends at once with a line on standard error, having changed nothing.
void InitConsole()
{
    UserScreen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ConsoleInput = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ViewerScreen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CONSOLE_TEXTMODE_BUFFER, nullptr);
    Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(UserScreen, &info) || !GetConsoleMode(ConsoleInput, &SavedInputMode) ||
        ViewerScreen == INVALID_HANDLE_VALUE || Wake == nullptr) {
        static const char Message[] = "This needs a console to show itself.\r\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), Message, sizeof Message - 1, &written, nullptr);
        ExitProcess(NoConsoleStatus);
    }
    UserAttributes = info.wAttributes;
    WORD attribute = 7;
    DWORD read;
    ReadConsoleOutputAttribute(UserScreen, &attribute, 1, info.dwCursorPosition, &read);
    TextAttribute = attribute & 0x7F;
    SetConsoleCtrlHandler(EndOnBreak, TRUE);
    SetUnhandledExceptionFilter(GiveBackOnFault);
}

// The cursor of the user's buffer, counted from 1 at the window's top left.
void GetCursorPosition(uint8_t* column, uint8_t* row)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    *column = *row = 1;
    if (!GetConsoleScreenBufferInfo(UserScreen, &info))
        return;
    int x = info.dwCursorPosition.X - info.srWindow.Left + 1;
    int y = info.dwCursorPosition.Y - info.srWindow.Top + 1;
    *column = static_cast<uint8_t>(x < 1 ? 1 : x > 255 ? 255 : x);
    *row = static_cast<uint8_t>(y < 1 ? 1 : y > 255 ? 255 : y);
}

// Nothing to do: the viewer moves the cursor only when it puts back the screen it
// found, and the user's buffer has kept that cursor.
void SetCursorPosition(uint8_t, uint8_t) {}

// Shut-down's step from the viewer's screen back to the one it found: the user's
// buffer is the active one again, as it was. With the screen not taken there is
// nothing to clear.
void ClearScreen() { GiveScreenBack(); }

// The viewer's own messages, plain ASCII, at the user's cursor in TextAttribute; the
// console wraps and scrolls. The buffer's own attribute is put back afterwards.
void WriteText(const char* text)
{
    DWORD length = 0;
    while (text[length] != 0)
        ++length;
    DWORD written;
    SetConsoleTextAttribute(UserScreen, TextAttribute);
    WriteConsoleA(UserScreen, text, length, &written, nullptr);
    SetConsoleTextAttribute(UserScreen, UserAttributes);
}

void WriteLineEnd() { WriteText("\r\n"); }

// Waits for the wake-up event until the deadline (Never: none), drawing the blink
// phases meanwhile. True when the event came.
static bool WaitForWake(ULONGLONG deadline)
{
    for (;;) {
        DWORD timeout = INFINITE;
        if (deadline != Never) {
            ULONGLONG now = GetTickCount64();
            timeout = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
        }
        DWORD blink = NextBlink();
        if (WaitForSingleObject(Wake, blink < timeout ? blink : timeout) == WAIT_OBJECT_0) {
            ServiceResize();
            return true;
        }
        if (blink < timeout)
            Paint();
        else
            return false;
    }
}

// A step of the viewer, but no look: after its pauses the viewer reads only the
// Page keys for the next pause. Input keeps arriving meanwhile (on the input
// thread); the pause sleeps its full time, however often the event wakes it.
void DelayMs(uint16_t milliseconds)
{
    BeginViewerStep();
    ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (milliseconds != 0 && WaitForWake(deadline)) {
    }
}

// ---- Idle --------------------------------------------------------------------------------

// A step of the viewer, after which it looks at its input: sleeps until the input
// thread has news, or returns at once when the step itself let a press go.
void WaitForInput()
{
    if (!BeginViewerStep())
        WaitForWake(Never);
    NoteViewerLook();
}
