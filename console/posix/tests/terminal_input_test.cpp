// The terminal input decoder: bytes (with times and the viewer's step count) in,
// scan codes and mouse states out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/posix/terminal_input.h"

namespace {

using Scans = std::vector<uint8_t>;

constexpr uint8_t Break(uint8_t make) { return make | 0x80; }

// Feeds bytes at a time with a step count and returns the scan codes emitted.
Scans Feed(TerminalInput& input, const std::string& bytes, uint32_t now, uint32_t steps = 0)
{
    DecodeInput(&input, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), now, steps);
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
};

TEST(TerminalInput, EveryEncodingIsOnePressReleasedAtTheViewersNextStep)
{
    for (const EncodingCase& test : Encodings) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        TerminalInput input = {};
        Scans pressed = Feed(input, test.Bytes, 1000, 7);
        ASSERT_EQ(pressed.size(), 1u);
        if (test.Make != 0)
            EXPECT_EQ(pressed[0], test.Make);
        else
            EXPECT_FALSE(IsAction(pressed[0])) << int(pressed[0]);
        EXPECT_LT(pressed[0], 0x80);
        EXPECT_EQ(Feed(input, "", 1001, 7), Scans{}) << "released before the viewer took a step";
        EXPECT_EQ(Feed(input, "", 1002, 8), Scans{Break(pressed[0])});
        EXPECT_EQ(NextInputTimeout(&input), -1) << "nothing waits for time";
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
        EXPECT_EQ(Feed(input, test.Bytes, 1000, 0), Scans{test.Scan});
        EXPECT_EQ(Feed(input, "", 5000, 9), Scans{}) << "no release is made up where the terminal reports them";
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
        uint8_t buttons = TakeMouseButtons(&whole);
        for (size_t split = 1; split < bytes.size(); ++split) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(bytes) << " split at " << split);
            TerminalInput input = {};
            input.KeyReleases = true;
            Scans scans = Feed(input, bytes.substr(0, split), 1000);
            Scans rest = Feed(input, bytes.substr(split), 1010);  // within the ESC timeout
            scans.insert(scans.end(), rest.begin(), rest.end());
            EXPECT_EQ(scans, expected);
            EXPECT_EQ(input.MouseColumn, whole.MouseColumn);
            EXPECT_EQ(TakeMouseButtons(&input), buttons);
        }
    }
}

TEST(TerminalInput, LoneEscIsTheEscKeyAfterTheTimeout)
{
    TerminalInput input = {};
    EXPECT_EQ(Feed(input, "\x1b", 1000), Scans{});
    EXPECT_EQ(NextInputTimeout(&input), TimeoutStepMs);
    EXPECT_EQ(Feed(input, "", 1000 + EscapeTimeoutMs - 1), Scans{});
    EXPECT_EQ(Feed(input, "", 1000 + EscapeTimeoutMs), Scans{ScanEsc});
    // A '[' that comes after the timeout is a key of its own, not a sequence.
    EXPECT_EQ(Feed(input, "\x1b", 2000), Scans{Break(ScanEsc)});  // the first Esc's release came first
    EXPECT_EQ(Feed(input, "[B", 2000 + EscapeTimeoutMs + 10), (Scans{ScanEsc, ScanOther, ScanOther}));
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

// A script of arrivals and checks on a terminal without release events.
struct Step {
    uint32_t Time;
    const char* Bytes;
    uint32_t ViewerSteps;
    Scans Expected;
};

void RunScript(const std::vector<Step>& script, bool keyReleases = false)
{
    TerminalInput input = {};
    input.KeyReleases = keyReleases;
    for (const Step& step : script) {
        SCOPED_TRACE(testing::Message() << "at " << step.Time << " ms");
        EXPECT_EQ(Feed(input, step.Bytes, step.Time, step.ViewerSteps), step.Expected);
    }
}

void RunScriptWithReleases(const std::vector<Step>& script) { RunScript(script, true); }

TEST(TerminalInput, KittyTapInOneReadIsReleasedAtTheViewersNextStep)
{
    RunScriptWithReleases({
        {1000, "\x1b[27u\x1b[27;1:3u", 4, {ScanEsc}},
        {1001, "", 4, {}},
        {1002, "", 5, {Break(ScanEsc)}},
        {2000, "\x1b[B\x1b[1;1:2B\x1b[1;1:3B", 5, {ScanDown, ScanDown}},
        {2000 + TapFallbackMs, "", 5, {Break(ScanDown)}},  // or after a while without a step
        {3000, "\x1b[B", 5, {ScanDown}},
        {3010, "\x1b[1;1:3B", 6, {Break(ScanDown)}},      // a release after a step comes at once
        {4000, "\x1b[27u\x1b[27;1:3u\x1b[B", 6, {ScanEsc, ScanDown}},
        {4001, "", 7, {}},                                 // Down is held: no release is made up for it
        {4500, "\x1b[1;1:3B", 8, {Break(ScanDown)}},
    });
}

TEST(TerminalInput, TapWithoutAStepIsReleasedAfterTheFallback)
{
    RunScript({
        {0, "\x1b[B", 0, {ScanDown}},
        {TapFallbackMs - 1, "", 0, {}},
        {TapFallbackMs, "", 0, {Break(ScanDown)}},
    });
}

TEST(TerminalInput, AutoRepeatHoldsTheKeyUntilThreeGapsAfterTheLastRepeat)
{
    RunScript({
        {0, "\x1b[B", 0, {ScanDown}},          // the press steps once
        {5, "", 1, {Break(ScanDown)}},
        {500, "\x1b[B", 1, {ScanDown}},        // the first repeat, after the delay: still a single step
        {505, "", 2, {Break(ScanDown)}},
        {540, "\x1b[B", 2, {ScanDown}},        // repeats 40 ms apart: held
        {560, "", 9, {}},                       // steps do not release a held key
        {580, "\x1b[B", 9, {ScanDown}},
        {699, "", 12, {}},
        {700, "", 12, {Break(ScanDown)}},      // 3 x 40 ms after the last repeat
    });
}

TEST(TerminalInput, AnotherKeyEndsTheHeldKey)
{
    RunScript({
        {0, "\x1b[B", 0, {ScanDown}},
        {30, "\x1b[B", 0, {ScanDown}},
        {40, "x", 0, {ScanOther}},
        {1000, "", 5, {Break(ScanOther)}},  // and Down is never released again
        {2000, "", 9, {}},
    });
}

TEST(TerminalInput, WheelNotchesHoldUpOrDownForAWhile)
{
    RunScript({
        {0, "\x1b[<65;10;10M", 0, {ScanDown}},
        {WheelHoldMs - 1, "", 3, {}},
        {WheelHoldMs, "", 3, {Break(ScanDown)}},
        {1000, "\x1b[<65;10;10M\x1b[<65;10;10M", 3, {ScanDown, ScanDown}},  // two notches: twice as long
        {1000 + 2 * WheelHoldMs - 1, "", 3, {}},
        {1000 + 2 * WheelHoldMs, "", 3, {Break(ScanDown)}},
        {2000, "\x1b[<64;10;10M", 3, {ScanUp}},
        {2010, "x", 3, {ScanOther}},  // a key ends the notch's hold
        {2000 + WheelHoldMs, "", 4, {Break(ScanOther)}},
    });
}

struct MouseCase {
    const char* Bytes;
    uint16_t Column, Row;
    uint8_t Buttons;
};

TEST(TerminalInput, MouseReportsGiveCellAndButtons)
{
    // One pointer's life: each row starts from the state the previous one left.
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
    };
    TerminalInput input = {};
    for (const MouseCase& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        EXPECT_EQ(Feed(input, test.Bytes, 1000), Scans{});
        EXPECT_TRUE(input.MouseChanged);
        input.MouseChanged = false;
        EXPECT_EQ(input.MouseColumn, test.Column);
        EXPECT_EQ(input.MouseRow, test.Row);
        EXPECT_EQ(TakeMouseButtons(&input), test.Buttons);
    }
}

struct ClickCase {
    const char* Bytes;   // what arrives in one read
    uint8_t FirstLook, SecondLook;
};

TEST(TerminalInput, AClickInOneReadIsSeenUntilTheNextReadAfterALook)
{
    const ClickCase cases[] = {
        {"\x1b[<0;5;3M\x1b[<0;5;3m", LeftButton, 0},
        {"\x1b[<2;5;3M\x1b[<2;5;3m", RightButton, 0},
        {"\x1b[<0;5;3M\x1b[<35;6;3M", LeftButton, 0},   // let go outside the window
        {"\x1b[<0;5;3M\x1b[<0;5;3m\x1b[<2;5;3M", LeftButton | RightButton, RightButton},
        {"\x1b[<0;5;3M", LeftButton, LeftButton},        // still held
    };
    for (const ClickCase& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.Bytes)));
        TerminalInput input = {};
        Feed(input, test.Bytes, 1000);
        Feed(input, "", 1001);  // no look yet: still down
        EXPECT_EQ(TakeMouseButtons(&input), test.FirstLook);
        EXPECT_EQ(TakeMouseButtons(&input), test.FirstLook) << "every look before the next read sees it";
        Feed(input, "", 1002);
        EXPECT_EQ(TakeMouseButtons(&input), test.SecondLook);
    }
}

TEST(TerminalInput, RepliesToQueriesAreNoKeys)
{
    TerminalInput input = {};
    EXPECT_EQ(Feed(input, "\x1b[12;40R\x1b[?11u\x1b[?62;22c\x1b[I\x1b[O", 1000), Scans{});
    EXPECT_TRUE(input.CursorReported);
    EXPECT_EQ(input.CursorRow, 12);
    EXPECT_EQ(input.CursorColumn, 40);
    EXPECT_TRUE(input.KittyReported);
    EXPECT_TRUE(input.AttributesReported);
    EXPECT_EQ(NextInputTimeout(&input), -1);

    TerminalInput plain = {};
    EXPECT_EQ(Feed(plain, "\x1b[?1;2c", 1000), Scans{});
    EXPECT_TRUE(plain.AttributesReported);
    EXPECT_FALSE(plain.KittyReported);
}

TEST(TerminalInput, HugeNumbersNeverWrapIntoAnotherKey)
{
    TerminalInput input = {};
    input.KeyReleases = true;
    std::string huge(40, '9');
    EXPECT_EQ(Feed(input, "\x1b[" + huge + "~\x1b[4294967302~\x1b[" + huge + "u\x1b[0006~", 1000),
              (Scans{ScanOther, ScanOther, ScanOther, ScanPageDown}));
}

} // namespace
