// The terminal input decoder: bytes (with times and the viewer's progress) in,
// scan codes and mouse states out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/posix/terminal_input.h"

namespace {

using Scans = std::vector<uint8_t>;

constexpr uint8_t Break(uint8_t make) { return make | 0x80; }

// Feeds bytes at a time with the viewer's progress and returns the scan codes emitted.
Scans Feed(TerminalInput& input, const std::string& bytes, uint32_t now, ViewerProgress viewer = {})
{
    DecodeInput(&input, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), now, viewer);
    Scans scans(input.Scans, input.Scans + input.ScanCount);
    input.ScanCount = 0;
    return scans;
}

bool IsAction(uint8_t scan)
{
    for (uint8_t action : {ScanEsc, ScanR, ScanHome, ScanUp, ScanPageUp, ScanEnd, ScanDown, ScanPageDown})
        if (scan == action)
            return true;
    return false;
}

struct EncodingCase {
    const char* Bytes;
    uint8_t Make;  // 0: some make code that matches no action
};

const EncodingCase Encodings[] = {
    {"\x1b[A", ScanUp}, {"\x1b[B", ScanDown}, {"\x1bOA", ScanUp}, {"\x1bOB", ScanDown},
    {"\x1b[5~", ScanPageUp}, {"\x1b[6~", ScanPageDown},
    {"\x1b[H", ScanHome}, {"\x1b[F", ScanEnd}, {"\x1bOH", ScanHome}, {"\x1bOF", ScanEnd},
    {"\x1b[1~", ScanHome}, {"\x1b[4~", ScanEnd}, {"\x1b[7~", ScanHome}, {"\x1b[8~", ScanEnd},
    {"\x1b[1;5B", ScanDown},     // Ctrl+Down
    {"\x1b[1;2A", ScanUp},       // Shift+Up
    {"r", ScanR}, {"R", ScanR},
    {"x", 0}, {"\r", 0}, {"\x03", 0}, {" ", 0}, {"\x7f", 0}, {"\xc3\xa9", 0},  // é is one key
    {"\x1b[C", 0}, {"\x1b[D", 0}, {"\x1b[2~", 0}, {"\x1b[3~", 0}, {"\x1b[15~", 0}, {"\x1bOP", 0},
    {"\x1b[Z", 0},
    // The keyboard protocol's forms, from a terminal still in its mode (a program
    // that crashed, a late reply to our query): without releases asked for, each
    // is a press like any other, repeats included.
    {"\x1b[1;1:1B", ScanDown}, {"\x1b[1;1:2B", ScanDown}, {"\x1b[1:2B", ScanDown}, {"\x1b[1;1:0B", ScanDown},
    {"\x1b[1;1:B", ScanDown}, {"\x1b[1:9;1:2:9;9:9B", ScanDown},
    {"\x1b[:B", ScanDown}, {"\x1b[:~", 0}, {"\x1b[6;1:2~", ScanPageDown},
    {"\x1b[27u", ScanEsc}, {"\x1b[27:u", ScanEsc}, {"\x1b[27;1:2u", ScanEsc}, {"\x1b[57420;5:2u", ScanDown},
};

TEST(TerminalInput, EveryEncodingIsOnePressReleasedOnceTheViewerHasLookedAtIt)
{
    for (const EncodingCase& test : Encodings) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        TerminalInput input = {};
        Scans pressed = Feed(input, test.Bytes, 1000, {7, 7});
        ASSERT_EQ(pressed.size(), 1u);
        if (test.Make != 0)
            EXPECT_EQ(pressed[0], test.Make);
        else
            EXPECT_FALSE(IsAction(pressed[0])) << int(pressed[0]);
        EXPECT_LT(pressed[0], 0x80);
        EXPECT_EQ(NextInputTimeout(&input, 1000), -1) << "the release waits for the viewer, not for time";
        EXPECT_TRUE(ReleaseWaitsForViewer(&input));
        EXPECT_EQ(Feed(input, "", 60000, {7, 7}), Scans{}) << "released while the viewer was busy";
        EXPECT_EQ(Feed(input, "", 60001, {8, 7}), Scans{}) << "released when the viewer looked, before it acted";
        EXPECT_EQ(Feed(input, "", 60002, {8, 8}), Scans{Break(pressed[0])});
    }
}

struct KittyCase {
    const char* Bytes;
    uint8_t Scan;
};

TEST(TerminalInput, KittyPressRepeatAndReleaseAreMakeMakeBreak)
{
    const KittyCase cases[] = {
        {"\x1b[B", ScanDown}, {"\x1b[1;1:2B", ScanDown}, {"\x1b[1;1:3B", Break(ScanDown)},
        {"\x1b[1;1:1B", ScanDown},  // foot writes the press explicitly
        {"\x1b[6~", ScanPageDown}, {"\x1b[6;1:2~", ScanPageDown}, {"\x1b[6;1:3~", Break(ScanPageDown)},
        {"\x1b[H", ScanHome}, {"\x1b[1;1:2H", ScanHome}, {"\x1b[1;1:3H", Break(ScanHome)},
        {"\x1b[27u", ScanEsc}, {"\x1b[27;1:2u", ScanEsc}, {"\x1b[27;1:3u", Break(ScanEsc)},
        {"\x1b[114u", ScanR}, {"\x1b[114;1:2u", ScanR}, {"\x1b[114;1:3u", Break(ScanR)},
        {"\x1b[114;2u", ScanR},     // Shift+R
        {"\x1b[57407u", ScanUp},    // keypad 8 with Num Lock on
        {"\x1b[57420;1:3u", Break(ScanDown)},  // keypad Down released
        {"\x1b[57441u", ScanOther}, {"\x1b[57441;2:3u", Break(ScanOther)},  // Shift alone
        {"\x1b[99;5u", ScanOther},  // Ctrl+C: a key like any other
    };
    for (const KittyCase& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        TerminalInput input = {};
        input.KeyReleases = true;
        EXPECT_EQ(Feed(input, test.Bytes, 1000, {0, 0}), Scans{test.Scan});
        EXPECT_EQ(Feed(input, "", 5000, {9, 9}), Scans{}) << "no release is made up where the terminal reports them";
    }
}

// Event types the keyboard protocol does not define (it has 1 press, 2 repeat and
// 3 release; none or 0 is a press) change nothing, with releases asked for or not.
TEST(TerminalInput, UndefinedKeyEventsAreIgnored)
{
    const char* events[] = {"\x1b[1;1:4B", "\x1b[27;1:9u", "\x1b[6;1:257~",
                            "\x1b[6;1:4294967297~", "\x1b[114;1:99999999999u"};
    for (bool keyReleases : {false, true}) {
        for (const char* event : events) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(event)) << " releases " << keyReleases);
            TerminalInput input = {};
            input.KeyReleases = keyReleases;
            EXPECT_EQ(Feed(input, std::string("\x1b[B") + event, 1000, {1, 1}), Scans{ScanDown});
            EXPECT_EQ(Feed(input, "", 2000, {2, 2}), keyReleases ? Scans{} : Scans{Break(ScanDown)});
        }
    }
}

TEST(TerminalInput, SequencesSplitAcrossReadsDecodeAsWhole)
{
    const char* sequences[] = {"\x1b[6;1:3~", "\x1b[57407;1:2u", "\x1bOB", "\x1b[<0;12;3M\x1b[<0;14;3m", "\x1b[1;5B"};
    for (const char* sequence : sequences) {
        std::string bytes = sequence;
        TerminalInput whole = {};
        whole.KeyReleases = true;
        Scans expected = Feed(whole, bytes, 1000);
        for (size_t split = 1; split < bytes.size(); ++split) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes) << " split at " << split);
            TerminalInput input = {};
            input.KeyReleases = true;
            Scans scans = Feed(input, bytes.substr(0, split), 1000);
            Scans rest = Feed(input, bytes.substr(split), 1010);  // within the ESC timeout
            scans.insert(scans.end(), rest.begin(), rest.end());
            EXPECT_EQ(scans, expected);
            EXPECT_EQ(input.MouseColumn, whole.MouseColumn);
            EXPECT_EQ(input.MouseButtons, whole.MouseButtons);
        }
    }
}

TEST(TerminalInput, LoneEscIsTheEscKeyAfterTheTimeout)
{
    TerminalInput input = {};
    EXPECT_EQ(Feed(input, "\x1b", 1000), Scans{});
    EXPECT_EQ(NextInputTimeout(&input, 1000), int32_t(EscapeTimeoutMs));
    EXPECT_EQ(Feed(input, "", 1000 + EscapeTimeoutMs - 1), Scans{});
    EXPECT_EQ(Feed(input, "", 1000 + EscapeTimeoutMs), Scans{ScanEsc});
    // A '[' that comes after the timeout is a key of its own, not a sequence.
    EXPECT_EQ(Feed(input, "\x1b", 2000, {1, 1}), Scans{Break(ScanEsc)});  // the first Esc, looked at, let go
    EXPECT_EQ(Feed(input, "[B", 2000 + EscapeTimeoutMs + 10, {1, 1}), (Scans{ScanEsc, ScanOther, ScanOther}));
}

struct MergedCase {
    const char* Bytes;
    Scans Expected;
};

TEST(TerminalInput, TmuxMergedEscIsNeverMergedWithWhatFollows)
{
    const MergedCase cases[] = {
        {"\x1br", {ScanEsc, ScanR}},
        {"\x1b\x1b[B", {ScanEsc, ScanDown}},
        {"\x1bx", {ScanEsc, ScanOther}},
    };
    for (const MergedCase& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        TerminalInput input = {};
        EXPECT_EQ(Feed(input, test.Bytes, 1000), test.Expected);
    }
}

// A script of arrivals and checks on a terminal without release events. Viewer is
// the viewer's progress {Looks, StepLooks} when the bytes come.
struct Step {
    uint32_t Time;
    const char* Bytes;
    ViewerProgress Viewer;
    Scans Expected;
};

void RunScript(const std::vector<Step>& script, bool keyReleases = false)
{
    TerminalInput input = {};
    input.KeyReleases = keyReleases;
    for (const Step& step : script) {
        SCOPED_TRACE(testing::Message() << "at " << step.Time << " ms");
        EXPECT_EQ(Feed(input, step.Bytes, step.Time, step.Viewer), step.Expected);
    }
}

void RunScriptWithReleases(const std::vector<Step>& script) { RunScript(script, true); }

TEST(TerminalInput, KittyTapInOneReadIsReleasedOnceTheViewerHasLookedAtIt)
{
    RunScriptWithReleases({
        {1000, "\x1b[27u\x1b[27;1:3u", {4, 4}, {ScanEsc}},
        {1001, "", {4, 4}, {}},
        {1002, "", {5, 5}, {Break(ScanEsc)}},
        {2000, "\x1b[B\x1b[1;1:2B\x1b[1;1:3B", {5, 5}, {ScanDown, ScanDown}},
        {60000, "", {5, 5}, {}},                             // however long the viewer is busy
        {60001, "", {6, 6}, {Break(ScanDown)}},
        {61000, "\x1b[B", {6, 6}, {ScanDown}},
        {61010, "\x1b[1;1:3B", {7, 7}, {Break(ScanDown)}},  // a release after a look comes at once
        {62000, "\x1b[27u\x1b[27;1:3u\x1b[B", {7, 7}, {ScanEsc, ScanDown}},
        {62001, "", {8, 8}, {}},                             // Down is held: no release is made up for it
        {62500, "\x1b[1;1:3B", {9, 9}, {Break(ScanDown)}},
    });
}

// Presses that are over before the viewer can see them.
struct QuickPress {
    const char* Name;
    const char* Bytes;   // all in one read
    bool KeyReleases;
    Scans Make, Release;
    uint8_t Buttons;     // the mouse buttons down meanwhile
};

const QuickPress QuickPresses[] = {
    {"a key without release events", "\x1b[B", false, {ScanDown}, {Break(ScanDown)}, 0},
    {"a kitty tap", "\x1b[5~\x1b[5;1:3~", true, {ScanPageUp}, {Break(ScanPageUp)}, 0},
    {"a left click", "\x1b[<0;5;3M\x1b[<0;5;3m", false, {}, {}, LeftButton},
    {"a right click let go outside the window", "\x1b[<2;5;3M\x1b[<35;90;3M", false, {}, {}, RightButton},
};

// Where in the viewer's round a press can come: the progress when it comes, later
// ones at which it must still be down (more input may come at each), and the
// first at which it is let go.
struct Moment {
    const char* Name;
    ViewerProgress Arrival;
    std::vector<ViewerProgress> StillDown;
    ViewerProgress LetGo;
};

const Moment Moments[] = {
    // The viewer comes back ({4, 3}) and looks, then begins a step.
    {"during a wait, a draw or a pause", {3, 3}, {{3, 3}, {4, 3}}, {4, 4}},
    // Its next step ({4, 4}) must not let it go: the viewer may have looked before it came.
    {"after a look, before the next step", {4, 3}, {{4, 3}, {4, 4}, {5, 4}}, {5, 5}},
    // (The console counts the first pause after a look as a look: see keyboard.cpp.)
};

TEST(TerminalInput, APressIsHeldUntilTheViewerHasLookedAtItAndBegunAStep)
{
    for (const QuickPress& press : QuickPresses) {
        for (const Moment& moment : Moments) {
            SCOPED_TRACE(testing::Message() << press.Name << " " << moment.Name);
            TerminalInput input = {};
            input.KeyReleases = press.KeyReleases;
            EXPECT_EQ(Feed(input, press.Bytes, 1000, moment.Arrival), press.Make);
            EXPECT_EQ(input.MouseButtons, press.Buttons);
            for (ViewerProgress viewer : moment.StillDown) {
                input.MouseChanged = false;
                EXPECT_EQ(Feed(input, "", 60000, viewer), Scans{}) << "let go too early";
                EXPECT_EQ(input.MouseButtons, press.Buttons) << "let go too early";
                EXPECT_FALSE(input.MouseChanged);
            }
            EXPECT_EQ(Feed(input, "", 60001, moment.LetGo), press.Release);
            EXPECT_EQ(input.MouseButtons, 0);
            EXPECT_EQ(input.MouseChanged, press.Buttons != 0) << "a wait must return at once when a button is let go";
            EXPECT_EQ(NextInputTimeout(&input, 60001), -1);
            EXPECT_FALSE(ReleaseWaitsForViewer(&input));
        }
    }
}

// The event loop on the menu as the mouse sees it, one row per moment: what the
// loop does, its progress, what arrives meanwhile (in one read), the buttons that
// LeftButtonDown and RightButtonDown see afterwards, and whether the mouse changed
// (a wait in progress returns).
struct LoopMoment {
    const char* Doing;
    ViewerProgress Viewer;
    const char* Bytes;
    bool Down;
    bool Changed;
};

TEST(TerminalInput, AQuickClickIsSeenByTheWaitAndTheHotspotAndLetGoByTheReleaseWait)
{
    // Press and release of the left button (FollowHotspot) or the right (GoBack).
    const std::pair<const char*, uint8_t> clicks[] = {
        {"\x1b[<0;5;3M\x1b[<0;5;3m", LeftButton},
        {"\x1b[<2;5;3M\x1b[<2;5;3m", RightButton},
    };
    const LoopMoment loop[] = {
        {"WaitForKnownInput's WaitForInput begins a step and sleeps", {3, 3}, "", false, false},
        {"the click comes", {3, 3}, nullptr, true, true},
        {"the wait returns; its test and then the button's handler see it", {4, 3}, "", true, false},
        {"the pointer moves while the section loads", {4, 3}, "\x1b[<35;6;3M", true, true},
        {"the release wait's WaitForInput begins a step: let go", {4, 4}, "", false, true},
        {"it returned at once; the loop goes on, and the next wait sleeps", {5, 5}, "", false, false},
    };
    for (const auto& [bytes, button] : clicks) {
        TerminalInput input = {};
        for (const LoopMoment& moment : loop) {
            SCOPED_TRACE(testing::Message() << int(button) << ": " << moment.Doing);
            input.MouseChanged = false;
            EXPECT_EQ(Feed(input, moment.Bytes != nullptr ? moment.Bytes : bytes, 1000, moment.Viewer), Scans{});
            EXPECT_EQ(input.MouseButtons, moment.Down ? button : 0);
            EXPECT_EQ(input.MouseChanged, moment.Changed);
        }
    }
}

TEST(TerminalInput, AutoRepeatHoldsTheKeyUntilThreeGapsAfterTheLastRepeat)
{
    RunScript({
        {0, "\x1b[B", {0, 0}, {ScanDown}},          // the press steps once
        {5, "", {1, 1}, {Break(ScanDown)}},
        {500, "\x1b[B", {1, 1}, {ScanDown}},        // the first repeat, after the delay: still a single step
        {505, "", {2, 2}, {Break(ScanDown)}},
        {540, "\x1b[B", {2, 2}, {ScanDown}},        // repeats 40 ms apart: held
        {560, "", {9, 9}, {}},                       // looks and steps do not release a held key
        {580, "\x1b[B", {9, 9}, {ScanDown}},
        {699, "", {12, 12}, {}},
        {700, "", {12, 12}, {Break(ScanDown)}},      // 3 x 40 ms after the last repeat
    });
}

// ---- Taps and holds on a terminal without releases, as the viewer sees them ----

struct Arrival {
    uint32_t Time;
    std::string Bytes;
};

// The rows the event loop moves for Down by `until` ms, given the arrivals (in time
// order) and nothing else. Its passes as the decoder sees them: a draw (a step,
// then a look); while Down is not in the latch, a wait (a step, sleep until news,
// a look); a row; a 30 ms pause (the first pause after a look counts as a look,
// then a step). Arrivals and timeouts are decoded at their millisecond, as the
// terminal's signal brings them.
int RowsMoved(const std::vector<Arrival>& arrivals, uint32_t until)
{
    TerminalInput input = {};
    ViewerProgress viewer = {};
    uint8_t latch = 0;
    uint32_t now = 0;
    size_t next = 0;
    bool news = false;
    auto decode = [&](const std::string& bytes) {
        for (uint8_t scan : Feed(input, bytes, now, viewer))
            latch = scan, news = true;
        news |= !bytes.empty();
    };
    auto elapse = [&](uint32_t end, bool untilNews) {
        news = false;
        while (now < end && !(untilNews && news)) {
            ++now;
            std::string bytes;
            for (; next < arrivals.size() && arrivals[next].Time <= now; ++next)
                bytes += arrivals[next].Bytes;
            decode(bytes);
        }
    };
    auto step = [&] { viewer.StepLooks = viewer.Looks; decode(""); };
    auto look = [&] { ++viewer.Looks; };
    int rows = 0;
    elapse(1, false);  // what came at 0
    while (now < until) {
        step(), look();
        while (latch != ScanDown && now < until)
            step(), elapse(until, true), look();
        if (latch != ScanDown)
            break;
        ++rows;
        look(), step(), elapse(now + 30, false);
    }
    return rows;
}

// Down as a terminal without releases sends it: one arrival per tap; for a key
// held from `from` for `hold` ms, the press, then auto-repeats after `delay` every
// `rate` ms while it is down.
void AddTaps(std::vector<Arrival>& arrivals, uint32_t from, uint32_t gap, int taps)
{
    for (int tap = 0; tap < taps; ++tap)
        arrivals.push_back({from + tap * gap, "\x1b[B"});
}

void AddHold(std::vector<Arrival>& arrivals, uint32_t from, uint32_t hold, uint32_t delay, uint32_t rate)
{
    arrivals.push_back({from, "\x1b[B"});
    for (uint32_t repeat = from + delay; repeat <= from + hold; repeat += rate)
        arrivals.push_back({repeat, "\x1b[B"});
}

// Every tap moves one row at any human speed (taps come 60 ms apart at the very
// fastest); a held key scrolls at the viewer's pace (a row per 30 ms) from its
// second auto-repeat on, and stops soon after it is let go.
TEST(TerminalInput, TapsMoveOneRowEachAndHeldKeysScrollAtTheViewersPace)
{
    for (uint32_t gap : {60u, 100u, 150u, 300u}) {
        SCOPED_TRACE(testing::Message() << "taps " << gap << " ms apart");
        std::vector<Arrival> arrivals;
        AddTaps(arrivals, 0, gap, 10);
        EXPECT_EQ(RowsMoved(arrivals, 10000), 10);
    }
    for (uint32_t delay : {250u, 500u, 660u}) {
        for (uint32_t rate : {25u, 33u, 40u}) {
            SCOPED_TRACE(testing::Message() << "held 1500 ms, repeat delay " << delay << " ms, rate " << rate << " ms");
            std::vector<Arrival> arrivals;
            AddHold(arrivals, 0, 1500, delay, rate);
            // One row for the press and one for the first repeat; then a row per
            // 30 ms from the second repeat until the release, and a little after.
            int paced = static_cast<int>(1500 - delay - rate) / 30;
            int rows = RowsMoved(arrivals, 10000);
            EXPECT_GE(rows, 2 + paced - 1);
            EXPECT_LE(rows, 2 + paced + 5) << "scrolled on after the release";
            EXPECT_GE(RowsMoved(arrivals, delay + rate + 300), 2 + 300 / 30 - 1) << "not at its pace from the second repeat";
            // A tap 100 ms after the release moves one row more.
            AddTaps(arrivals, 1600, 0, 1);
            int withTap = RowsMoved(arrivals, 10000);
            EXPECT_GE(withTap, 2 + paced);
            EXPECT_LE(withTap, rows + 1);
        }
    }
}

TEST(TerminalInput, AnotherKeyEndsTheHeldKey)
{
    RunScript({
        {0, "\x1b[B", {0, 0}, {ScanDown}},
        {30, "\x1b[B", {0, 0}, {ScanDown}},
        {40, "x", {0, 0}, {ScanOther}},
        {1000, "", {5, 5}, {Break(ScanOther)}},  // and Down is never released again
        {2000, "", {9, 9}, {}},
    });
}

TEST(TerminalInput, WheelNotchesHoldUpOrDownForAWhile)
{
    RunScript({
        {0, "\x1b[<65;10;10M", {0, 0}, {ScanDown}},
        {WheelHoldMs - 1, "", {3, 3}, {}},
        {WheelHoldMs, "", {3, 3}, {Break(ScanDown)}},
        {1000, "\x1b[<65;10;10M\x1b[<65;10;10M", {3, 3}, {ScanDown, ScanDown}},  // two notches: twice as long
        {1000 + 2 * WheelHoldMs - 1, "", {4, 4}, {}},
        {1000 + 2 * WheelHoldMs, "", {4, 4}, {Break(ScanDown)}},
        {2000, "\x1b[<64;10;10M", {4, 4}, {ScanUp}},
        {2010, "x", {4, 4}, {ScanOther}},  // a key ends the notch's hold
        {2000 + WheelHoldMs, "", {5, 5}, {Break(ScanOther)}},
        {3000, "\x1b[<65;10;10M", {5, 5}, {ScanDown}},
        {3000 + WheelHoldMs, "", {5, 5}, {}},  // the viewer, busy, has not looked at it yet
        {3000 + WheelHoldMs + 1, "", {6, 6}, {Break(ScanDown)}},
    });
}

// What the waits are told: how long until a deadline falls due, and whether a
// release waits for the viewer (then each of its steps runs the decoder).
struct WaitStep {
    uint32_t Now;
    const char* Bytes;
    ViewerProgress Viewer;
    int32_t Timeout;
    bool WaitsForViewer;
};

TEST(TerminalInput, WaitsEndAtTheNearestDeadlineAndNeverSpin)
{
    const WaitStep steps[] = {
        {0, "", {0, 0}, -1, false},                          // nothing pending: sleep until input
        {100, "\x1b", {0, 0}, EscapeTimeoutMs, false},       // a lone ESC
        {130, "", {0, 0}, EscapeTimeoutMs - 30, false},
        {150, "", {0, 0}, -1, true},                         // the Esc key, released once the viewer looks
        {200, "", {1, 1}, -1, false},
        {1000, "\x1b[B", {1, 1}, -1, true},                  // a press
        {1040, "\x1b[B", {1, 1}, 120, false},                // a repeat: held until three gaps pass
        {1100, "", {2, 2}, 60, false},
        {1160, "", {2, 2}, -1, false},                       // let go
        {2000, "\x1b[<65;10;10M", {2, 2}, WheelHoldMs, true},
        {2000 + WheelHoldMs, "", {2, 2}, -1, true},          // its time is up: no timeout, it waits for a look
        {2100, "", {3, 3}, -1, false},
    };
    TerminalInput input = {};
    for (const WaitStep& step : steps) {
        SCOPED_TRACE(step.Now);
        Feed(input, step.Bytes, step.Now, step.Viewer);
        EXPECT_EQ(NextInputTimeout(&input, step.Now), step.Timeout);
        EXPECT_EQ(ReleaseWaitsForViewer(&input), step.WaitsForViewer);
    }
}

struct MouseCase {
    const char* Bytes;
    uint16_t Column, Row;
    uint8_t Buttons;
};

TEST(TerminalInput, MouseReportsGiveCellAndButtons)
{
    // One pointer's life: each row starts from the state the previous one left,
    // and the viewer looks and begins a step between rows.
    const MouseCase cases[] = {
        {"\x1b[<35;12;3M", 11, 2, 0},                  // motion, no button
        {"\x1b[<0;12;3M", 11, 2, LeftButton},          // left down
        {"\x1b[<32;14;3M", 13, 2, LeftButton},         // drag
        {"\x1b[<0;14;3m", 13, 2, 0},                   // left up
        {"\x1b[<2;80;25M", 79, 24, RightButton},       // right down in the bottom-right cell
        {"\x1b[<0;80;25M", 79, 24, LeftButton | RightButton},
        {"\x1b[<2;80;25m", 79, 24, LeftButton},
        {"\x1b[<35;1;1M", 0, 0, 0},                    // motion with no button: a release outside was lost
        {"\x1b[<1;5;5M", 4, 4, 0},                     // the middle button counts for nothing
        {"\x1b[<20;6;6M", 5, 5, LeftButton},           // Ctrl+Shift+left is a left press
        {"\x1b[<3;6;6m", 5, 5, LeftButton},            // a release naming no button changes nothing
        // Beyond the 80x25 picture in a larger window: off it (column 80, row 25),
        // where nothing scrolls and no button is down.
        {"\x1b[<35;40;26M", 80, 25, 0},               // below the picture
        {"\x1b[<35;81;1M", 80, 25, 0},                // right of it, on the top line
        {"\x1b[<0;90;5M", 80, 25, 0},                 // a press there is no press
        {"\x1b[<0;90;5m", 80, 25, 0},
        {"\x1b[<0;10;25M", 9, 24, LeftButton},        // down on the bottom line...
        {"\x1b[<32;10;30M", 80, 25, 0},               // ...dragged off the picture: let go
        {"\x1b[<32;10;20M", 9, 19, LeftButton},       // ...and back on it with the button down
        {"\x1b[<0;10;20m", 9, 19, 0},
        {"\x1b[<35;65535;7M", 80, 25, 0},             // far beyond: no wrap in driver units
        {"\x1b[<35;0;0M", 80, 25, 0},                 // 0 is no cell
    };
    TerminalInput input = {};
    uint32_t looks = 0;
    for (const MouseCase& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        ++looks;
        EXPECT_EQ(Feed(input, test.Bytes, 1000, {looks, looks}), Scans{});
        EXPECT_TRUE(input.MouseChanged);
        input.MouseChanged = false;
        EXPECT_EQ(input.MouseColumn, test.Column);
        EXPECT_EQ(input.MouseRow, test.Row);
        EXPECT_EQ(input.MouseButtons, test.Buttons);
    }
}

TEST(TerminalInput, TheWheelOffThePictureScrollsNothing)
{
    RunScript({
        {0, "\x1b[<65;40;30M\x1b[<64;100;3M", {0, 0}, {}},
        {10, "\x1b[<65;40;3M", {0, 0}, {ScanDown}},
    });
}

// The replies to the start-up questions, as terminals give them: the cursor
// (CSI 6n), the keyboard protocol (CSI ? u), the alternate screen (CSI ? 1049 $ p),
// the terminal (CSI > c), the device attributes that close each round (CSI c), and
// the read back of a 24-bit colour (DCS $ q m ST). None is a key.
struct ReplyCase {
    const char* Terminal;
    const char* Bytes;
    bool Kitty, AlternateScreen, ColourReported, DirectColour;
    uint16_t Class, Id;
};

TEST(TerminalInput, RepliesToQueriesAreNoKeys)
{
    const ReplyCase cases[] = {
        {"xterm", "\x1b[12;40R\x1b[?1049;2$y\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
                  "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?64;1;2c", false, true, true, true, 64, 41},
        {"kitty", "\x1b[12;40R\x1b[?0u\x1b[?1049;2$y\x1b[>1;4000;26c\x1b[?62;c\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;c",
         true, true, true, true, 62, 1},
        {"a terminal that took 38;2 as a 256-colour index", "\x1b[?65;1c\x1bP1$r0;38;5;16m\x1b\\\x1b[?65;1c",
         false, false, true, false, 65, 0},
        {"a terminal that cannot tell its colours", "\x1b[?63c\x1bP0$r\x1b\\\x1b[?63c", false, false, false, false, 63, 0},
        {"alternate screen permanently on", "\x1b[?1049;3$y\x1b[?62c", false, true, false, false, 62, 0},
        {"alternate screen unknown", "\x1b[?1049;0$y\x1b[?62c", false, false, false, false, 62, 0},
        {"alternate screen permanently off", "\x1b[?1049;4$y\x1b[?62c", false, false, false, false, 62, 0},
        {"tmux", "\x1b[12;40R\x1b[>84;0;0c\x1b[?1;2c", false, false, false, false, 1, 84},
        {"GNU screen", "\x1b[12;40R\x1b[>83;40900;0c\x1b[?1;2c", false, false, false, false, 1, 83},
        {"focus and status reports", "\x1b[I\x1b[O\x1b[0n\x1b[?62c", false, false, false, false, 62, 0},
        {"another string, a BEL in it", "\x1bP>|x\x07y\x1b\\\x1b[?62c", false, false, false, false, 62, 0},
    };
    for (const ReplyCase& test : cases) {
        SCOPED_TRACE(test.Terminal);
        std::string bytes = test.Bytes;
        for (size_t split : {size_t{0}, bytes.size() / 3, bytes.size() / 2}) {
            TerminalInput input = {};
            Scans scans = Feed(input, bytes.substr(0, split), 1000);
            Scans rest = Feed(input, bytes.substr(split), 1001);
            EXPECT_EQ(scans, Scans{});
            EXPECT_EQ(rest, Scans{});
            EXPECT_TRUE(input.AttributesReported);
            EXPECT_EQ(input.KittyReported, test.Kitty);
            EXPECT_EQ(input.AlternateScreen, test.AlternateScreen);
            EXPECT_EQ(input.ColourReported, test.ColourReported);
            EXPECT_EQ(input.ColourReported && input.DirectColour, test.DirectColour);
            EXPECT_EQ(input.AttributesClass, test.Class);
            EXPECT_EQ(input.TerminalId, test.Id);
            EXPECT_EQ(NextInputTimeout(&input, 1001), -1);
        }
    }
    TerminalInput input = {};
    EXPECT_EQ(Feed(input, "\x1b[12;40R", 1000), Scans{});
    EXPECT_TRUE(input.CursorReported);
    EXPECT_EQ(input.CursorRow, 12);
    EXPECT_EQ(input.CursorColumn, 40);
}

// Inside GNU screen a lone ESC comes together with the reply that made screen
// pass it on (the viewer's status request, see screen.cpp): the Esc key, once.
// A string that never ends (ESC P typed as Alt+Shift+P) is dropped at the ESC
// timeout and keys work again.
TEST(TerminalInput, EscBeforeAReplyAndStringsCutShort)
{
    RunScript({
        {1000, "\x1b\x1b[0n", {1, 1}, {ScanEsc}},
        {1100, "", {2, 2}, {Break(ScanEsc)}},
        {2000, "\x1bPab", {2, 2}, {}},
        {2000 + EscapeTimeoutMs, "", {2, 2}, {}},
        {2100, "\x1b[B", {2, 2}, {ScanDown}},
    });
}

TEST(TerminalInput, HugeNumbersNeverWrapIntoAnotherKey)
{
    TerminalInput input = {};
    input.KeyReleases = true;
    std::string huge(40, '9');
    EXPECT_EQ(Feed(input, "\x1b[" + huge + "~\x1b[4294967302~\x1b[" + huge + "u\x1b[0006~\x1b[574070u\x1b[65542~", 1000),
              (Scans{ScanOther, ScanOther, ScanOther, ScanPageDown, ScanOther, ScanOther}));
}

} // namespace
