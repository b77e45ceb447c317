// The event loop: each pass draws 25 pool rows from Top, waits for an input it
// knows, acts on it (scroll, hotspot, back, reload) and paces held scrolling with
// 30 or 15 ms pauses. Input is polled and level-triggered: LastScan and the mouse
// are read afresh for every decision.
#include "viewer/viewer.h"

int32_t Top;
uint16_t SavedTop;
bool QuitRequested;

enum ScanCode : uint8_t {
    ScanEsc = 0x01,
    ScanR = 0x13,
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPageUp = 0x49,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPageDown = 0x51,
};

constexpr uint16_t BottomLine = ScreenRows - 1;

static bool IsKnownKey(uint8_t scan)
{
    switch (scan) {
    case ScanEsc: case ScanR: case ScanHome: case ScanUp:
    case ScanPageUp: case ScanEnd: case ScanDown: case ScanPageDown:
        return true;
    default:
        return false;
    }
}

static bool PointerOnEdgeLine()
{
    if (!MousePresent)
        return false;
    uint16_t row = MouseRow();
    return row == 0 || row == BottomLine;
}

// The highest Top; formed only when the section can scroll (LineCount > 25).
static int32_t LastTop() { return static_cast<int32_t>(LineCount) - ScreenRows; }

static void Draw()
{
    if (MousePresent)
        HideMouse();
    ShowPoolRows(Top);
    if (MousePresent)
        ShowMouse();
}

// Polls, without pausing between rounds of tests, until an input the viewer knows is present.
static void WaitForKnownInput()
{
    for (;;) {
        if (PointerOnEdgeLine() || LeftButtonDown() || RightButtonDown() || IsKnownKey(LastScan))
            return;
        WaitForInput();
    }
}

static void ScrollByPointer()
{
    if (LineCount <= ScreenRows || !MousePresent)
        return;
    if (MouseRow() == 0 && Top > 1)
        Top = Top - 1;
    if (MouseRow() == BottomLine && Top < LastTop())
        Top = Top + 1;
}

// On the menu, the lowest entry whose hotspot holds the pointer is followed; the
// row test adds Top at full width, so rows above 255 never match a one-byte Y.
static void FollowHotspot()
{
    if (!LeftButtonDown() || !MousePresent || CurrentSection != 1)
        return;
    int count = SectionCount() > MaxSections ? MaxSections : SectionCount();
    for (int entry = 1; entry <= count; ++entry) {
        int32_t column = static_cast<int32_t>(MouseColumn()) + 1;
        if (column < EntryX1(ContainerHeader, entry) || column > EntryX2(ContainerHeader, entry))
            continue;
        if (static_cast<int32_t>(MouseRow()) + Top != EntryY(ContainerHeader, entry))
            continue;
        LoadSection(static_cast<uint8_t>(entry));
        SavedTop = static_cast<uint16_t>(Top);
        Top = 1;
        break;
    }
    while (LeftButtonDown())
        WaitForInput();
}

void GoBack()
{
    if (CurrentSection > 1) {
        LoadSection(1);
        Top = SavedTop;
    } else {
        QuitRequested = true;
    }
}

static void RightButton()
{
    if (!RightButtonDown() || !MousePresent)
        return;
    GoBack();
    while (RightButtonDown())
        WaitForInput();
}

// Esc acts once per press: after going back from a section the loop waits for Esc
// to leave the latch, so one tap never goes back and then quits.
static void EscAndReload()
{
    uint8_t scan = LastScan;
    if (scan == ScanEsc) {
        bool wasSection = CurrentSection > 1;
        GoBack();
        if (wasSection) {
            while (LastScan == ScanEsc)
                WaitForInput();
        }
    } else if (scan == ScanR) {
        LoadSection(CurrentSection);
    }
}

static void ScrollByKeys()
{
    if (LineCount <= ScreenRows)
        return;
    switch (LastScan) {
    case ScanHome:
        Top = 1;
        break;
    case ScanUp:
    case ScanPageUp:
        if (Top > 1)
            Top = Top - 1;
        break;
    case ScanEnd:
        Top = LastTop();
        break;
    case ScanDown:
    case ScanPageDown:
        if (Top < LastTop())
            Top = Top + 1;
        break;
    default:
        break;
    }
}

static void Pace()
{
    if (PointerOnEdgeLine()) {
        DelayMs(30);
    } else {
        uint8_t scan = LastScan;
        if (scan == ScanUp || scan == ScanDown)
            DelayMs(30);
    }
    uint8_t scan = LastScan;
    if (scan == ScanPageUp || scan == ScanPageDown)
        DelayMs(15);
}

void RunEventLoop()
{
    do {
        Draw();
        WaitForKnownInput();
        ScrollByPointer();
        FollowHotspot();
        RightButton();
        EscAndReload();
        ScrollByKeys();
        Pace();
    } while (!QuitRequested);
}
