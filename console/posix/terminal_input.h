// The terminal's input, decoded: bytes as a terminal sends them (legacy keys,
// the kitty keyboard protocol, SGR mouse reports and the replies to our queries)
// become the scan-code bytes of a PC keyboard (set 1) and a mouse state. Pure:
// no file, no clock, no thread; the caller passes the time and reads the results.
#pragma once

#include <stdint.h>

// Set-1 make codes; the break code of a key is its make code plus 80h.
enum : uint8_t {
    ScanEsc = 0x01,
    ScanR = 0x13,
    ScanOther = 0x39,     // the space bar: every key the viewer has no use for
    ScanHome = 0x47,
    ScanUp = 0x48,
    ScanPageUp = 0x49,
    ScanLeft = 0x4B,
    ScanRight = 0x4D,
    ScanEnd = 0x4F,
    ScanDown = 0x50,
    ScanPageDown = 0x51,
    ScanInsert = 0x52,
    ScanDelete = 0x53,
    ScanBreak = 0x80,
};

constexpr uint32_t EscapeTimeoutMs = 50;    // a lone ESC byte is the Esc key after this
// The same key again within this is an auto-repeat. Auto-repeats come 25-40 ms
// apart (after a first delay of 200 ms or more); a person's taps, 60 ms apart at
// the very fastest, never do.
constexpr uint32_t RepeatGapLimitMs = 50;
constexpr uint32_t DefaultRepeatGapMs = 40; // X11's 25 Hz until a gap is measured
constexpr uint32_t WheelHoldMs = 75;        // one wheel notch holds Up or Down for ~3 passes of 30 ms

constexpr uint8_t LeftButton = 1;
constexpr uint8_t RightButton = 2;

enum class InputState : uint8_t { Ground, Escape, ControlSequence, SingleShift, String };

// How far the viewer has got, kept by the caller: the decoder holds a press down
// until the viewer has looked at it. The viewer looks at its input each time it
// comes back from a wait or a draw; and it pauses (the pace of a scroll) only
// after acting on its keys, so the first pause after a look counts as one more.
// Looks counts the looks. A step is a draw, a pause or a wait; StepLooks is what
// Looks was when the latest step began. A press that came while Looks was n has
// been looked at once StepLooks > n: the viewer looked, then began a step.
struct ViewerProgress {
    uint32_t Looks;
    uint32_t StepLooks;
};

// Small fields first: they are the ones the code touches most, and short offsets
// make short instructions.
struct TerminalInput {
    // ---- set by the caller ----
    bool KeyReleases;           // the terminal reports releases (kitty flags pushed)

    // ---- results: the caller takes Scans and resets ScanCount after each call ----
    uint8_t ScanCount;
    uint8_t MouseButtons;       // LeftButton | RightButton down, as the viewer should see them
    bool MouseChanged;
    uint8_t LateReleases;       // let go before the viewer looked at their press: still down
    uint16_t MouseColumn;       // 0-based cell of the latest mouse report: 0-79, or 80
    uint16_t MouseRow;          // 0-24, or 25: the pointer is off the picture (both are then)
    bool CursorReported;        // a reply to CSI 6n came: CursorRow, CursorColumn (1-based)
    bool KittyReported;         // a reply to CSI ? u came
    bool AttributesReported;    // a reply to CSI c (primary device attributes) came
    bool AlternateScreen;       // CSI ? 1049 $ p was answered set or settable: there is an alternate screen
    bool ColourReported;        // DCS $ q m (the colours set) was answered: DirectColour tells
    bool DirectColour;          // ... and the answer named a 24-bit colour
    uint16_t AttributesClass;   // the first number of the CSI c reply (1 a VT100, 62 a VT220, ...)
    uint16_t TerminalId;        // the first number of the CSI > c reply (83 is GNU screen)
    uint16_t CursorRow;
    uint16_t CursorColumn;

    // ---- the parser; a sequence may be split across any number of calls ----
    InputState State;
    uint8_t Marker;             // a leading '<', '=', '>' or '?' of the sequence, else 0
    uint8_t Index;              // where digits go: see EventSlot in terminal_input.cpp
    uint32_t EscapeTime;        // when the ESC that opened the sequence arrived
    uint32_t StringTail;        // the last four bytes of a device control string, the latest lowest
    uint16_t Numbers[6];        // the sequence's numbers so far (65535 at most), by Index
    ViewerProgress Viewer;      // as DecodeInput was given it

    // ---- releases that wait: for the repeats to stop, or for the viewer ----
    uint8_t LastKey;            // make code of the latest key
    bool TapPending;            // LastKey's release waits until the viewer has looked at its press
    bool Held;                  // LastKey auto-repeats: released when the repeats stop
    uint8_t WheelKey;           // a wheel notch holds Up or Down; 0 when none
    uint32_t LastKeyTime;
    uint32_t RepeatGap;         // the latest auto-repeat interval measured
    uint32_t TapLooks;          // the viewer's Looks when LastKey was pressed
    uint32_t PressLooks;        // the viewer's Looks when a mouse button was last reported down
    uint32_t WheelLooks;        // the viewer's Looks at the latest wheel notch
    uint32_t HeldDeadline;
    uint32_t WheelDeadline;

    uint8_t Scans[128];
};

// Decodes count bytes (none for a check of the time and the viewer's progress)
// that arrived at now (ms, any monotonic clock). Timeouts that fell due before now
// are handled first, so a lone ESC is never merged with a later byte. A press is
// held down until the viewer has looked at it (see ViewerProgress), whenever its
// release comes: a key pressed once on a terminal without releases, a kitty key
// released in the same breath, a mouse button let go before the viewer looked. So
// each is seen, however busy the viewer was when it came.
void DecodeInput(TerminalInput* input, const uint8_t* bytes, unsigned count, uint32_t now, ViewerProgress viewer);

// How long the caller may sleep before DecodeInput should look at the time again
// (now on DecodeInput's clock): the time left to the nearest deadline of a lone
// ESC, a held key's repeats or a wheel notch, 0 when one is due, -1 when nothing
// waits for time. A wheel notch whose time is up waits for the viewer instead.
int32_t NextInputTimeout(const TerminalInput* input, uint32_t now);
// A release waits for the viewer to look (a tap, a quick click, a wheel notch): the
// caller runs DecodeInput as each step of the viewer begins, and need not otherwise.
bool ReleaseWaitsForViewer(const TerminalInput* input);
