// The terminal input decoder; see terminal_input.h. Keys become make codes, and
// break codes come either from the terminal (kitty's release events) or, where the
// terminal reports none, from the rules of a held key: a single press is released
// once the viewer has looked at it, an auto-repeating key when its repeats stop.
#include "console/posix/terminal_input.h"

#include "console/console.h"

static bool Due(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

// A press that came while the viewer's Looks was looksAtPress has been looked at:
// the viewer came back from a wait or a draw since, and has begun another step.
static bool LookedAt(const TerminalInput* input, uint32_t looksAtPress)
{
    return static_cast<int32_t>(input->Viewer.StepLooks - looksAtPress) > 0;
}

static void Emit(TerminalInput* input, uint8_t scan)
{
    // Past the end the latest byte replaces the one before: LastScan is a latch.
    if (input->ScanCount < sizeof input->Scans)
        input->Scans[input->ScanCount++] = scan;
    else
        input->Scans[sizeof input->Scans - 1] = scan;
}

// ---- Keys ----------------------------------------------------------------------

// The keyboard protocol's event types; an absent or empty one (0) is a press.
enum KeyEvent : uint8_t { KeyPress = 1, KeyRepeat = 2, KeyRelease = 3 };

// A press on a terminal without releases: a second arrival of the same key within
// an auto-repeat gap means the key is held; anything else is a single press. So
// the press and the first auto-repeat (after the repeat delay) step once each,
// and from the second auto-repeat on the key scrolls at the viewer's pace.
static void PressWithoutRelease(TerminalInput* input, uint8_t scan, uint32_t now)
{
    uint32_t gap = now - input->LastKeyTime;
    bool repeat = scan == input->LastKey && gap <= RepeatGapLimitMs;
    if (repeat) {
        if (gap >= 10)  // repeats that came in one read tell nothing of the rate
            input->RepeatGap = gap;
        if (input->RepeatGap == 0)
            input->RepeatGap = DefaultRepeatGapMs;
        input->TapPending = false;
        input->Held = true;
        input->HeldDeadline = now + 3 * input->RepeatGap;
    } else {
        input->Held = false;
        input->TapPending = true;
        input->TapLooks = input->Viewer.Looks;
    }
    input->LastKey = scan;
    input->LastKeyTime = now;
}

// A key event. Where the viewer asked for no releases (KeyReleases), a press or a
// repeat is released by the rules of PressWithoutRelease, whatever the terminal
// sent. An event type the protocol does not define changes nothing.
static void Key(TerminalInput* input, uint8_t scan, uint32_t event, uint32_t now)
{
    if (event > KeyRelease)
        return;
    input->WheelKey = 0;  // a key ends a wheel notch's hold, as it ends a held key
    if (event == KeyRelease) {
        // A release that comes before the viewer has looked at the press (a quick
        // tap whose two reports came in one read, or while the viewer was busy)
        // waits for that.
        if (scan == input->LastKey && !LookedAt(input, input->TapLooks))
            input->TapPending = true;
        else
            Emit(input, scan | ScanBreak);
        return;
    }
    if (!input->KeyReleases) {
        PressWithoutRelease(input, scan, now);
    } else {
        input->TapPending = false;  // a waiting release of another key: this key's make replaces it
        input->LastKey = scan;
        input->TapLooks = input->Viewer.Looks;
    }
    Emit(input, scan);
}

// kitty's numbers for the keypad, 57399 (KP_0) to 57427 (KP_BEGIN), as the PC's
// keypad scan codes: keypad 8 is Up whatever Num Lock says.
static const uint8_t KeypadScans[] = {
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,  // 0-9
    0x53, 0x35, 0x37, 0x4A, 0x4E, 0x1C, 0x0D, 0x33,              // . / * - + Enter = ,
    0x4B, 0x4D, 0x48, 0x50, 0x49, 0x51, 0x47, 0x4F, 0x52, 0x53, 0x4C,  // Left .. Begin
};
constexpr uint32_t FirstKeypadKey = 57399;

// CSI n ~ (vt220 style), n from 1 to 8.
static const uint8_t TildeScans[] = {
    ScanHome, ScanInsert, ScanDelete, ScanEnd, ScanPageUp, ScanPageDown, ScanHome, ScanEnd,
};

// CSI A-H and SS3 A-H: Up, Down, Right, Left, keypad 5, End, (none), Home.
static const uint8_t LetterScans[] = {ScanUp, ScanDown, ScanRight, ScanLeft, ScanOther, ScanEnd, ScanOther, ScanHome};

static uint8_t LetterKeyScan(uint8_t final)
{
    return static_cast<uint8_t>(final - 'A') < sizeof LetterScans ? LetterScans[final - 'A'] : uint8_t{ScanOther};
}

static uint8_t SequenceKeyScan(uint8_t final, uint32_t number)
{
    if (final == '~')
        return number - 1 < sizeof TildeScans ? TildeScans[number - 1] : uint8_t{ScanOther};
    if (final != 'u')
        return LetterKeyScan(final);
    if (number == 27)
        return ScanEsc;
    if (number == 'r' || number == 'R')
        return ScanR;
    if (number - FirstKeypadKey < sizeof KeypadScans)
        return KeypadScans[number - FirstKeypadKey];
    return ScanOther;
}

// ---- Control sequences -----------------------------------------------------------

// Where a sequence's digits go (Index): its first three parameters (0-2; later
// ones run on into the third), the keyboard protocol's event type, the first
// sub-parameter of the second parameter ("CSI key ; modifiers : event u"), or
// nowhere that is read: another sub-parameter of the first parameter (4) or of a
// later one (5). ';' and ':' move on.
constexpr uint8_t EventSlot = 3;
static const uint8_t AfterSemicolon[6] = {1, 2, 2, 2, 1, 2};
static const uint8_t AfterColon[6] = {4, EventSlot, 5, 5, 4, 5};

// A 1-based report as a 0-based cell of the picture; beyond the picture (the
// terminal may be larger than 80x25), one past its last cell: off it.
static uint16_t PictureCell(uint32_t reported, uint32_t cells)
{
    return static_cast<uint16_t>(reported - 1 < cells ? reported - 1 : cells);
}

// CSI < b ; column ; row M (press, motion) or m (release), xterm's SGR encoding.
// A button let go before the viewer has looked at its press stays down until then,
// so that a quick click (both reports in one read) is seen by each of the viewer's
// queries before its next step: the test of its wait and the hotspot's own.
// A pointer off the picture (beyond its 80x25 cells in a larger window) stands at
// column 80, row 25, which no step of the viewer acts on, with every button let
// go: nothing there scrolls, clicks or follows a hotspot, and the wheel does nothing.
static void MouseReport(TerminalInput* input, uint8_t final, uint32_t now)
{
    uint32_t code = input->Numbers[0];
    input->MouseColumn = PictureCell(input->Numbers[1], ScreenColumns);
    input->MouseRow = PictureCell(input->Numbers[2], ScreenRows);
    input->MouseChanged = true;
    if (input->MouseColumn == ScreenColumns || input->MouseRow == ScreenRows) {
        input->MouseColumn = ScreenColumns;
        input->MouseRow = ScreenRows;
        code = 35;  // as motion with no button
    }
    if (code & 64) {  // the wheel: 64 up, 65 down; a notch holds the key a little longer
        if (final != 'M' || (code & 3) > 1)
            return;
        uint8_t scan = (code & 3) == 0 ? ScanUp : ScanDown;
        bool holding = input->WheelKey == scan && !Due(now, input->WheelDeadline);
        input->WheelDeadline = (holding ? input->WheelDeadline : now) + WheelHoldMs;
        input->WheelKey = scan;
        input->WheelLooks = input->Viewer.Looks;
        input->TapPending = input->Held = false;
        Emit(input, scan);
        return;
    }
    uint32_t button = code & 3;  // 0 left, 1 middle, 2 right, 3 none
    uint8_t bit = button == 0 ? LeftButton : button == 2 ? RightButton : 0;
    if ((code & 32) && button == 3) {
        bit = LeftButton | RightButton;  // motion with no button: a release outside the window was lost
    } else if (final == 'M') {
        input->MouseButtons |= bit;
        input->LateReleases &= static_cast<uint8_t>(~bit);
        input->PressLooks = input->Viewer.Looks;
        return;
    }
    if (LookedAt(input, input->PressLooks))
        input->MouseButtons &= static_cast<uint8_t>(~bit);
    else
        input->LateReleases |= bit & input->MouseButtons;
}

static void FinishControlSequence(TerminalInput* input, uint8_t final, uint32_t now)
{
    switch (input->Marker) {
    case '<':
        if (final == 'M' || final == 'm')
            MouseReport(input, final, now);
        return;
    case '?':
        if (final == 'u')
            input->KittyReported = true;
        if (final == 'c') {  // CSI ? class ; features c
            input->AttributesReported = true;
            input->AttributesClass = input->Numbers[0];
        }
        if (final == 'y' && input->Numbers[0] == 1049)  // CSI ? 1049 ; state $ y: 1-3 set or settable
            input->AlternateScreen = input->Numbers[1] - 1u < 3;
        return;
    case '>':
        if (final == 'c')  // CSI > terminal ; version ; ... c
            input->TerminalId = input->Numbers[0];
        return;
    case 0:
        break;
    default:
        return;
    }
    if (final == 'R') {  // the cursor position report: CSI row ; column R
        input->CursorRow = static_cast<uint16_t>(input->Numbers[0]);
        input->CursorColumn = static_cast<uint16_t>(input->Numbers[1]);
        input->CursorReported = true;
        return;
    }
    if (final == 'I' || final == 'O' || final == 'n')  // focus in and out, status reports
        return;
    Key(input, SequenceKeyScan(final, input->Numbers[0]), input->Numbers[EventSlot], now);
}

// A parameter byte of a control sequence: digits, ';' and ':' separators, a marker.
static void SequenceParameter(TerminalInput* input, uint8_t byte)
{
    if (byte >= '0' && byte <= '9') {
        uint16_t& number = input->Numbers[input->Index];  // stops at 65535, which is no key
        uint32_t value = number * 10u + (byte - '0');
        number = static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
    } else if (byte == ';' || byte == ':') {
        input->Index = (byte == ';' ? AfterSemicolon : AfterColon)[input->Index];
    } else if (byte >= '<' && byte <= '?') {
        input->Marker = byte;
    }
}

// ---- Bytes and time ---------------------------------------------------------------

// The last bytes of a string, as StringTail keeps them.
constexpr uint32_t Tail(const char* text)
{
    uint32_t tail = 0;
    while (*text != 0)
        tail = tail << 8 | static_cast<uint8_t>(*text++);
    return tail;
}

// A byte of a device control string (ESC P ... ESC \). The only one the viewer
// asks for is the status report of the colours it set (DCS 1 $ r ... m ST, "0 $ r"
// where the terminal cannot tell): whether it came, and whether it names a 24-bit
// colour (38:2 or 38;2). Anything else in a string is nothing.
static void StringByte(TerminalInput* input, uint8_t byte)
{
    uint32_t tail = input->StringTail = input->StringTail << 8 | byte;
    if ((tail & 0xFFFFFF) == Tail("1$r"))
        input->ColourReported = true;
    if (tail == Tail("38:2") || tail == Tail("38;2"))
        input->DirectColour = true;
}

static void DecodeByte(TerminalInput* input, uint8_t byte, uint32_t now)
{
    switch (input->State) {
    case InputState::Escape:
        if (byte == '[' || byte == 'O') {
            input->State = byte == '[' ? InputState::ControlSequence : InputState::SingleShift;
            input->Marker = input->Index = 0;
            input->Numbers[0] = input->Numbers[1] = input->Numbers[2] = input->Numbers[EventSlot] = 0;
            return;
        }
        input->State = InputState::Ground;
        if (byte == 'P') {  // a device control string: a reply, until ST
            input->State = InputState::String;
            input->StringTail = 0;
            return;
        }
        if (byte == '\\')  // ST, the end of a string
            return;
        // ESC followed by anything else (tmux's ESC ESC, ESC r): the Esc key, then that byte.
        Key(input, ScanEsc, KeyPress, now);
        break;
    case InputState::String:
        if (byte == 0x1B)
            break;  // the string ends (ST, or something new)
        StringByte(input, byte);
        return;
    case InputState::ControlSequence:
        if (byte >= 0x40 && byte <= 0x7E) {
            input->State = InputState::Ground;
            FinishControlSequence(input, byte, now);
        } else if (byte >= 0x20 && byte <= 0x3F) {
            SequenceParameter(input, byte);
        } else if (byte == 0x1B) {
            break;  // an interrupted sequence: start again
        }
        return;
    case InputState::SingleShift:
        if (byte == 0x1B)
            break;
        input->State = InputState::Ground;
        Key(input, LetterKeyScan(byte), KeyPress, now);
        return;
    case InputState::Ground:
        break;
    }
    if (byte == 0x1B) {
        input->State = InputState::Escape;
        input->EscapeTime = now;
    } else if (byte == 'r' || byte == 'R') {
        Key(input, ScanR, KeyPress, now);
    } else if (byte < 0x80 || byte >= 0xC0) {  // one key per character of UTF-8
        Key(input, ScanOther, KeyPress, now);
    }
}

// The lone ESC's timeout, and the releases that wait for time or for the viewer.
static void HandleTimeouts(TerminalInput* input, uint32_t now)
{
    // A lone ESC is the Esc key; a string cut short (never a reply) is nothing.
    bool lone = input->State == InputState::Escape;
    if ((lone || input->State == InputState::String) && Due(now, input->EscapeTime + EscapeTimeoutMs)) {
        input->State = InputState::Ground;
        if (lone)
            Key(input, ScanEsc, KeyPress, now);
    }
    bool tapOver = input->TapPending && LookedAt(input, input->TapLooks);
    if (tapOver || (input->Held && Due(now, input->HeldDeadline))) {
        input->TapPending = input->Held = false;
        Emit(input, input->LastKey | ScanBreak);
    }
    if (input->WheelKey != 0 && Due(now, input->WheelDeadline) && LookedAt(input, input->WheelLooks)) {
        Emit(input, input->WheelKey | ScanBreak);
        input->WheelKey = 0;
    }
    if (input->LateReleases != 0 && LookedAt(input, input->PressLooks)) {
        input->MouseButtons &= static_cast<uint8_t>(~input->LateReleases);
        input->LateReleases = 0;
        input->MouseChanged = true;
    }
}

void DecodeInput(TerminalInput* input, const uint8_t* bytes, unsigned count, uint32_t now, ViewerProgress viewer)
{
    input->Viewer = viewer;
    HandleTimeouts(input, now);
    for (unsigned i = 0; i < count; ++i)
        DecodeByte(input, bytes[i], now);
}

int32_t NextInputTimeout(const TerminalInput* input, uint32_t now)
{
    int32_t nearest = -1;
    auto consider = [&](uint32_t deadline) {
        int32_t left = static_cast<int32_t>(deadline - now);
        left = left < 0 ? 0 : left;
        if (nearest < 0 || left < nearest)
            nearest = left;
    };
    if (input->State == InputState::Escape || input->State == InputState::String)
        consider(input->EscapeTime + EscapeTimeoutMs);
    if (input->Held)
        consider(input->HeldDeadline);
    if (input->WheelKey != 0 && !Due(now, input->WheelDeadline))
        consider(input->WheelDeadline);
    return nearest;
}

bool ReleaseWaitsForViewer(const TerminalInput* input)
{
    return input->TapPending || input->LateReleases != 0 || input->WheelKey != 0;
}
