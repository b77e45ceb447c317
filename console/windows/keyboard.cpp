// The keyboard latch on the Windows console. Installing the handler takes the
// console's input (no line input, echo or quick-edit; mouse and window events on)
// and starts a thread that blocks on the console input and turns each key event
// into set-1 bytes as it arrives, whatever the viewer's thread is doing: the make
// code on a key-down (an auto-repeat finds it in the latch already), the break code
// on a key-up, E0h first for the grey keys. The same thread keeps the mouse state
// and notes resizes.
//
// A press stays until the viewer has looked at it: the console hands over a key
// typed in a terminal as a down and an up in one batch, and a latch that stored
// both at once would show the viewer only the release. The viewer looks at its
// input when it comes back from a draw or a wait, acts on what it sees, and then
// begins its next step (a pause, a draw or a wait). So a make code stays in the
// latch until a step begins after a look that came after the make; the bytes that
// follow it wait in a short queue, in order. A mouse button let go before the
// viewer looked at it down stays down the same way.
#include "console/windows/windows_console.h"

ScanLatch LastScan;

uint16_t PointerColumn;
uint16_t PointerRow;
uint8_t ButtonsDown;

constexpr unsigned QueueSize = 64;
constexpr uint32_t WheelHoldMs = 75;  // a wheel notch holds Up or Down for about three passes

static uint8_t KeyboardPort;      // the byte KeyboardHandler takes: the PC's port 60h
static uint8_t Queue[QueueSize];  // bytes waiting for the latch, oldest first
static unsigned QueueCount;
static uint32_t Looks;            // the viewer's looks so far (written under InputLock)
static uint32_t StepLooks;        // Looks when the viewer's latest step began
static uint32_t MakeLooks;        // Looks when the make code in the latch was stored
static uint32_t PressLooks;       // Looks when a mouse button last went down
static uint8_t PendingReleases;   // buttons let go that the viewer still sees down
static uint8_t ButtonsHeld;       // the buttons as the console reports them
static uint8_t WheelKey;          // the key a wheel notch holds down; 0 for none
static ULONGLONG WheelDeadline;

void KeyboardHandler() { LastScan = KeyboardPort; }

// ---- The latch and its queue (InputLock held) ------------------------------------------

// A press that came while the viewer's looks were `looks` has been seen and acted
// on once the current step began after a later look.
static bool LookedAt(uint32_t looks) { return static_cast<int32_t>(StepLooks - looks) > 0; }

// The latch may take the next byte: it holds no make code, or one looked at.
static bool LatchFree()
{
    uint8_t value = LastScan;
    return value == 0 || value >= 0x80 || LookedAt(MakeLooks);
}

// Moves waiting bytes into the latch while it is free. True when any moved.
static bool AdvanceLatch()
{
    bool moved = false;
    while (QueueCount > 0 && LatchFree()) {
        KeyboardPort = Queue[0];
        for (unsigned i = 1; i < QueueCount; ++i)
            Queue[i - 1] = Queue[i];
        --QueueCount;
        MakeLooks = Looks;
        KeyboardHandler();
        moved = true;
    }
    return moved;
}

// One byte from the keyboard. An auto-repeat of the make code last given changes
// nothing; when the queue is full the newest byte takes its last place.
static void Feed(uint8_t byte)
{
    uint8_t last = QueueCount > 0 ? Queue[QueueCount - 1] : LastScan.load();
    if (byte < 0x80 && byte == last)
        return;
    if (QueueCount == QueueSize)
        --QueueCount;
    Queue[QueueCount++] = byte;
}

bool BeginViewerStep()
{
    AcquireSRWLockExclusive(&InputLock);
    StepLooks = Looks;
    bool changed = AdvanceLatch();
    if (PendingReleases != 0 && LookedAt(PressLooks)) {
        ButtonsDown &= static_cast<uint8_t>(~PendingReleases);
        PendingReleases = 0;
        changed = true;
    }
    ReleaseSRWLockExclusive(&InputLock);
    return changed;
}

// Under the lock, so that a byte stored meanwhile counts as stored before this look
// or after it, never in between.
void NoteViewerLook()
{
    AcquireSRWLockExclusive(&InputLock);
    ++Looks;
    ReleaseSRWLockExclusive(&InputLock);
}

// ---- Console input records to scan codes and mouse state (InputLock held) ---------------

// Set-1 make codes of the keys the viewer knows, by virtual-key code: for key events
// that come without a scan code.
static uint8_t ScanOfVirtualKey(WORD key)
{
    static const uint8_t Keys[][2] = {
        {VK_ESCAPE, 0x01}, {'R', 0x13},    {VK_HOME, 0x47}, {VK_UP, 0x48},
        {VK_PRIOR, 0x49},  {VK_END, 0x4F}, {VK_DOWN, 0x50}, {VK_NEXT, 0x51},
    };
    for (const auto& entry : Keys) {
        if (entry[0] == key)
            return entry[1];
    }
    return 0;
}

static void KeyEvent(const KEY_EVENT_RECORD& key)
{
    uint8_t scan = static_cast<uint8_t>(key.wVirtualScanCode & 0x7F);
    if (scan == 0)
        scan = ScanOfVirtualKey(key.wVirtualKeyCode);
    if (scan == 0)
        return;  // a key the console could not name: no byte a keyboard would send
    WheelKey = 0;  // a key replaces what a wheel notch held
    if (key.dwControlKeyState & ENHANCED_KEY)
        Feed(0xE0);
    Feed(key.bKeyDown ? scan : static_cast<uint8_t>(scan | 0x80));
}

// A wheel notch presses Up or Down; the key is let go WheelHoldMs after the last
// notch (each notch in the same direction adds that much).
static void WheelEvent(const MOUSE_EVENT_RECORD& mouse)
{
    uint8_t scan = static_cast<int16_t>(HIWORD(mouse.dwButtonState)) > 0 ? 0x48 : 0x50;
    ULONGLONG now = GetTickCount64();
    WheelDeadline = (WheelKey == scan && WheelDeadline > now ? WheelDeadline : now) + WheelHoldMs;
    WheelKey = scan;
    Feed(scan);
}

static void MouseEvent(const MOUSE_EVENT_RECORD& mouse)
{
    if (mouse.dwEventFlags & MOUSE_HWHEELED)
        return;
    if (mouse.dwEventFlags & MOUSE_WHEELED) {
        WheelEvent(mouse);
        return;
    }
    PointerColumn = static_cast<uint16_t>(mouse.dwMousePosition.X);
    PointerRow = static_cast<uint16_t>(mouse.dwMousePosition.Y);
    // The console's button bits are the driver's: 1 the left, 2 the right button.
    uint8_t now = static_cast<uint8_t>(mouse.dwButtonState & 3);
    uint8_t pressed = now & static_cast<uint8_t>(~ButtonsHeld);
    uint8_t released = ButtonsHeld & static_cast<uint8_t>(~now);
    ButtonsHeld = now;
    if (pressed != 0) {
        ButtonsDown |= pressed;
        PendingReleases &= static_cast<uint8_t>(~pressed);
        PressLooks = Looks;
    }
    if (released != 0) {
        if (LookedAt(PressLooks))
            ButtonsDown &= static_cast<uint8_t>(~released);
        else
            PendingReleases |= released;
    }
}

// ---- The input thread ---------------------------------------------------------------------

// Blocks on the console input (and, while a wheel notch holds a key, on its time);
// takes every record, and wakes the viewer's waits when anything came.
static DWORD WINAPI ReadConsoleInputs(void*)
{
    for (;;) {
        DWORD timeout = INFINITE;
        if (WheelKey != 0) {
            ULONGLONG now = GetTickCount64();
            timeout = WheelDeadline > now ? static_cast<DWORD>(WheelDeadline - now) : 0;
        }
        INPUT_RECORD records[32];
        DWORD count = 0;
        DWORD waited = WaitForSingleObject(ConsoleInput, timeout);
        if (waited == WAIT_FAILED ||
            (waited == WAIT_OBJECT_0 && !ReadConsoleInputW(ConsoleInput, records, sizeof records / sizeof records[0], &count)))
            return 0;  // the console has gone: its close event ends the process
        AcquireSRWLockExclusive(&InputLock);
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType == KEY_EVENT)
                KeyEvent(records[i].Event.KeyEvent);
            else if (records[i].EventType == MOUSE_EVENT)
                MouseEvent(records[i].Event.MouseEvent);
            else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT)
                ResizePending = true;
        }
        if (WheelKey != 0 && GetTickCount64() >= WheelDeadline) {
            Feed(static_cast<uint8_t>(WheelKey | 0x80));
            WheelKey = 0;
        }
        AdvanceLatch();
        ReleaseSRWLockExclusive(&InputLock);
        SetEvent(Wake);
    }
}

void InstallKeyboardHandler()
{
    TakeScreen();
    CreateThread(nullptr, 0, ReadConsoleInputs, nullptr, 0, nullptr);
}

void RemoveKeyboardHandler() { GiveConsoleBack(); }
