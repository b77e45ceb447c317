// The event loop on the virtual PC, through the real start-up and shut-down:
// scrolling by keys and pointer with its pace, hotspots, going back, reloading,
// quitting, and the order in which the devices are taken and given back.
#include "tests/harness.h"

#include <algorithm>

namespace {

// Scan codes as the viewer receives them: OR-ing in Release (the high bit) turns a key's make code
// into its break code, and Grey is the byte that comes before the grey-key codes, so Down |
// Release is 0xD0.
enum : uint8_t {
    Esc = 0x01, R = 0x13, Home = 0x47, Up = 0x48, PageUp = 0x49, End = 0x4F, Down = 0x50, PageDown = 0x51,
    Grey = 0xE0, Shift = 0x2A, Release = 0x80,
};
// Button masks as the pointer reports them: Both is Left | Right.
enum : uint8_t { NoButton = 0, Left = 1, Right = 2, Both = 3 };

// A container: section 1 is the menu, each section's rows are labelled.
struct SectionSpec {
    // How many labelled rows the section has.
    int Rows;
    // One-based hotspot columns X1 to X2 on pool row Y. With the defaults of 0 nothing can hit it,
    // as the 'X1 = X2 = 0' and 'Y = 0' click cases show.
    uint8_t X1 = 0, X2 = 0, Y = 0;  // the menu hotspot that opens it
};

// List entry i becomes section number i + 1. Its rows are labelled with that section number and
// row numbers from 1, so each draw can be checked against the rows it ought to show. The sections
// are composed behind the fake viewer and serialized into the bytes of a whole container.
std::vector<uint8_t> Build(const std::vector<SectionSpec>& sections)
{
    std::vector<SectionContent> contents;
    for (size_t i = 0; i < sections.size(); ++i)
        contents.push_back(SectionContent{LabelRows(static_cast<int>(i + 1), 1, sections[i].Rows), sections[i].X1, sections[i].X2, sections[i].Y});
    return SerializeContainer(ComposeContainer(FakeViewer(), contents));
}

// A press at down and its release at up, in virtual milliseconds.
void Tap(Machine& machine, uint32_t down, uint32_t up, uint8_t scan)
{
    // A held key keeps acting on every pass until this release comes.
    machine.Key(down, scan);
    machine.Key(up, scan | Release);
}

// The pointer rests mid-screen unless a test moves it.
void Rest(Machine& machine, uint32_t time = 0) { machine.Pointer(time, 40, 12); }

// How many 30 ms and 15 ms pauses a run made.
struct Pace {
    int Thirty = 0;
    int Fifteen = 0;
};

// Tallies the Delay events by length. A pause of any other length fails the test, so each case
// also proves that no unexpected pace came into play.
Pace Pauses(const Machine& machine)
{
    Pace pace;
    for (const LogEntry& delay : machine.Events(Event::Delay)) {
        if (delay.Value == 30)
            pace.Thirty++;
        else if (delay.Value == 15)
            pace.Fifteen++;
        else
            ADD_FAILURE() << "a pause of " << delay.Value << " ms";
    }
    return pace;
}

// Draws of the document (the last draw of a normal run is the restored screen).
// Each must have left the screen showing the pool's rows from the viewer's Top
// then: the labels of its section from row Top on, blank lines after the last.
std::vector<LogEntry> PageDraws(const Machine& machine)
{
    // After a normal end the last draw is the user's restored screen, not a page, so it is taken
    // out before the checks.
    std::vector<LogEntry> draws = machine.Events(Event::Draw);
    if (machine.Pc().ExitCode == NormalExitCode && !draws.empty())
        draws.pop_back();
    for (const LogEntry& draw : draws) {
        const ShownRows& shown = draw.Shown;
        // A draw is wrong when it shows another section or another first row than the logged
        // Section and Top, or when it has fewer than ScreenRows lines of rows and the lines below
        // them are not blank.
        if (shown.Section != draw.Section || shown.FirstRow != draw.Top || (shown.Lines < ScreenRows && !shown.BlankBelow)) {
            ADD_FAILURE() << "the draw at " << draw.Time << " ms shows S" << int(shown.Section) << " R" << shown.FirstRow
                          << " (" << int(shown.Lines) << " lines on, then " << (shown.BlankBelow ? "blank" : "not blank")
                          << "), not the rows of section " << int(draw.Section) << " from Top " << draw.Top;
            // Only the first wrong draw is reported, so that one fault does not flood the output.
            break;
        }
    }
    return draws;
}

// The screen as the last page draw left it is the pool rows from Top: check the
// top line's label, taken from the final screen only when it was not restored.
::testing::AssertionResult Ended(const Machine& machine, const RunResult& result, uint32_t clock)
{
    ::testing::AssertionResult ended = EndedWith(machine, result, 154);
    // The end code must be 154 first, which is 666 modulo 256 (the Ended event in
    // DeviceOrderAtStartAndEnd logs 666).
    if (!ended)
        return ended;
    // The virtual clock at the end must equal the expected time. Runs with a 1 ms draw cost expect
    // 1 ms more, for example 1001 for an Esc at 1000.
    if (machine.Pc().Clock != clock)
        return ::testing::AssertionFailure() << "ended at " << machine.Pc().Clock << " ms, expected " << clock;
    return ::testing::AssertionSuccess();
}

// ---- Keys --------------------------------------------------------------------------

struct KeyCase {
    const char* Name;
    // Rows in the menu. LineCount is one more: 113 rows give LineCount 114, and 24 rows give the
    // case named LineCount 25.
    int MenuRows;
    std::vector<ScheduledKey> Keys;  // Esc at 5000 ends every run
    // Virtual milliseconds each draw costs. It is added to the end time the run expects.
    uint32_t DrawCostMs;
    int32_t Top;
    int Thirty, Fifteen;  // pauses; -1 when not counted
};

TEST(Keys, ScrollAndPace)
{
    // Worked cases. Down held from 0 to 300 ms with 30 ms a pass makes 10 passes, so Top goes from
    // 1 to 11. Page Down needs 150 ms for the same 10 passes. End goes to LineCount - 25 = 114 -
    // 25 = 89, and with LineCount 26 that is Top 1.
    const KeyCase cases[] = {
        {"Down held: a row and 30 ms a pass", 113, {{0, Down}, {300, Down | Release}}, 0, 11, 10, 0},
        {"Up held after Down", 113, {{0, Down}, {300, Down | Release}, {400, Up}, {520, Up | Release}}, 0, 7, 14, 0},
        {"Page Down held: a row and 15 ms a pass", 113, {{0, PageDown}, {150, PageDown | Release}}, 0, 11, 0, 10},
        {"Page Up held at the top still pauses", 113, {{0, PageUp}, {150, PageUp | Release}}, 0, 1, 0, 10},
        {"grey Down acts as keypad Down", 113, {{0, Grey}, {0, Down}, {300, Grey}, {300, Down | Release}}, 0, 11, 10, 0},
        {"End then Down stays at LineCount - 25", 113, {{0, End}, {10, End | Release}, {20, Down}, {140, Down | Release}}, 1, 89, 4, 0},
        {"Home then Up stays at 1", 113, {{0, End}, {10, End | Release}, {20, Home}, {30, Home | Release}, {40, Up}, {160, Up | Release}}, 1, 1, 4, 0},
        {"LineCount 25 never scrolls yet pauses", 24, {{0, Down}, {300, Down | Release}, {400, PageDown}, {550, PageDown | Release}}, 0, 1, 10, 10},
        {"LineCount 26 only shows Top 1", 25, {{0, End}, {10, End | Release}, {20, Down}, {140, Down | Release}}, 1, 1, 4, 0},
        {"break codes, E0 and 0 do nothing", 113, {{0, Down | Release}, {10, Grey}, {20, 0x00}, {30, Home | Release}, {40, Shift}}, 0, 1, 0, 0},
        {"Shift while Down is held stops the scroll", 113, {{0, Down}, {90, Shift}, {200, Shift | Release}, {400, Down | Release}}, 0, 4, 3, 0},
        {"another key ends the held key", 113, {{0, PageDown}, {45, 0x1E}, {300, PageDown | Release}}, 0, 4, 0, 3},
    };
    // Each case runs on a fresh machine, so no state passes from one case to the next.
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        machine.Container(Build({{test.MenuRows}}));
        machine.Pc().DrawCostMs = test.DrawCostMs;
        for (const ScheduledKey& key : test.Keys)
            machine.Key(key.Time, key.Byte);
        // Esc on the menu quits, so every case ends at 5000 plus its draw cost.
        machine.Key(5000, Esc);
        RunResult result = machine.Run();
        ASSERT_TRUE(Ended(machine, result, 5000 + test.DrawCostMs));
        EXPECT_EQ(machine.Pc().Top, test.Top);
        Pace pace = Pauses(machine);
        EXPECT_EQ(pace.Thirty, test.Thirty);
        EXPECT_EQ(pace.Fifteen, test.Fifteen);
        std::vector<LogEntry> draws = PageDraws(machine);
        ASSERT_FALSE(draws.empty());
        // Whatever the keys do, the first page is the menu from row 1.
        EXPECT_TRUE(ShowsRows(draws.front(), 1, 1, test.MenuRows)) << "the first page";
        EXPECT_TRUE(ShowsRows(draws.back(), 1, test.Top, test.MenuRows));
    }
}

TEST(Keys, EachPassDrawsTheRowsFromTop)
{
    Machine machine;
    machine.Container(Build({{113}}));
    Tap(machine, 0, 300, Down);
    machine.Key(1000, Esc);
    // With no pointer driver, only the keys make passes happen.
    machine.Pc().MouseInstalled = false;
    ASSERT_TRUE(Ended(machine, machine.Run(), 1000));
    std::vector<LogEntry> draws = PageDraws(machine);
    // Draws at 0, 30, ..., 300 ms: the first page and then one draw per pass.
    ASSERT_EQ(draws.size(), 11u);
    for (size_t pass = 0; pass < draws.size(); ++pass) {
        // Draw n comes at 30n ms and shows the rows from n + 1, so the draw at 300 ms shows the
        // rows from 11.
        EXPECT_EQ(draws[pass].Time, 30 * pass);
        EXPECT_TRUE(ShowsRows(draws[pass], 1, static_cast<int>(pass + 1), 113));
    }
}

// ---- Pointer --------------------------------------------------------------------------

struct PointerCase {
    const char* Name;
    int Row;                         // the pointer's line from 0 until Until
    uint32_t Until;
    std::vector<ScheduledKey> Keys;
    int32_t Top;
    int Thirty, Fifteen;
};

TEST(Pointer, EdgeLinesScrollWithTheirPace)
{
    const PointerCase cases[] = {
        {"line 24 scrolls a row and 30 ms a pass", 24, 300, {}, 11, 10, 0},
        {"line 0 at the top only pauses", 0, 300, {}, 1, 10, 0},
        {"line 24 with Page Down: two rows, 45 ms a pass", 24, 450, {{0, PageDown}, {450, PageDown | Release}}, 21, 10, 10},
        {"line 24 with Down: two rows, 30 ms a pass", 24, 300, {{0, Down}, {300, Down | Release}}, 21, 10, 0},
        {"line 0 with Down held cancels out", 0, 300, {{0, Down}, {300, Down | Release}}, 2, 10, 0},
        {"a line in between does nothing", 12, 300, {}, 1, 0, 0},
    };
    for (const PointerCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        machine.Container(Build({{113}}));
        // The pointer starts on the case's line at time 0.
        machine.Pointer(0, 40, test.Row);
        Rest(machine, test.Until);
        for (const ScheduledKey& key : test.Keys)
            machine.Key(key.Time, key.Byte);
        machine.Key(5000, Esc);
        ASSERT_TRUE(Ended(machine, machine.Run(), 5000));
        EXPECT_EQ(machine.Pc().Top, test.Top);
        Pace pace = Pauses(machine);
        EXPECT_EQ(pace.Thirty, test.Thirty);
        EXPECT_EQ(pace.Fifteen, test.Fifteen);
        std::vector<LogEntry> draws = PageDraws(machine);
        ASSERT_FALSE(draws.empty());
        // The last page must show the rows from the Top the case expects.
        EXPECT_TRUE(ShowsRows(draws.back(), 1, test.Top, 113));
    }
}

// No pointer events are scheduled here. The log shows the reset returning 0, and the pointer is
// never shown or hidden.
TEST(Pointer, WithoutADriverKeysAloneWork)
{
    Machine machine;
    machine.Container(Build({{113}}));
    Tap(machine, 500, 590, Down);
    machine.Key(5000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 5000));
    // Three passes of Down, at 500, 530 and 560 ms, move Top from 1 to 4.
    EXPECT_EQ(machine.Pc().Top, 4);
    // No pointer test ended a wait: the first pass waited until the key came.
    std::vector<LogEntry> draws = PageDraws(machine);
    ASSERT_GE(draws.size(), 2u);
    // The page after the first scrolled pass is drawn once its 30 ms pause ends.
    EXPECT_EQ(draws[1].Time, 530u);
    std::vector<LogEntry> resets = machine.Events(Event::MouseReset);
    ASSERT_EQ(resets.size(), 1u);
    // The reset's result is 0, so no pointer call follows it.
    EXPECT_EQ(resets[0].Value, 0u);
    EXPECT_TRUE(machine.Events(Event::MouseShow).empty());
    EXPECT_TRUE(machine.Events(Event::MouseHide).empty());
    EXPECT_EQ(machine.Pc().DriverQueries, 0u);
}

// ---- Hotspots --------------------------------------------------------------------------

// Scrolls the menu from Top 1 to Top 40 with Down held from 0 to 1170 ms.
void ScrollMenuTo40(Machine& machine) { Tap(machine, 0, 1170, Down); }

TEST(Hotspots, FollowAndComeBackToTheMenuPosition)
{
    // The same trip, once returning by a right-button release and once by an Esc release.
    for (bool byRightButton : {false, true}) {
        SCOPED_TRACE(byRightButton ? "back by the right button" : "back by Esc");
        Machine machine;
        machine.Container(Build({{100}, {60, 10, 20, 45}, {30, 1, 80, 1}}));
        Rest(machine);
        ScrollMenuTo40(machine);
        machine.Pointer(2000, 14, 5, Left);  // column 15, row 40 + 5 = 45
        machine.Pointer(2050, 14, 5);
        // Ten passes of Down at 30 ms move the section from Top 1 to 11, as the check below on the
        // draw before the return shows.
        Tap(machine, 3000, 3300, Down);      // scroll the section
        if (byRightButton) {
            machine.Pointer(4000, 14, 5, Right);
            machine.Pointer(4100, 14, 5);
        } else {
            Tap(machine, 4000, 4050, Esc);
        }
        machine.Key(5000, Esc);
        ASSERT_TRUE(Ended(machine, machine.Run(), 5000));
        EXPECT_EQ(machine.Pc().CurrentSection, 1);
        EXPECT_EQ(machine.Pc().Top, 40);
        // SavedTop keeps the menu's position while a section is shown, and the return restores it.
        EXPECT_EQ(machine.Pc().SavedTop, 40);
        std::vector<LogEntry> draws = PageDraws(machine);
        // The section is drawn from its row 1 only once the button is let go.
        auto first = std::find_if(draws.begin(), draws.end(), [](const LogEntry& d) { return d.Section == 2; });
        ASSERT_NE(first, draws.end());
        // The section is first drawn at 2050 ms, the release time, not at the 2000 ms press.
        EXPECT_EQ(first->Time, 2050u);
        EXPECT_TRUE(ShowsRows(*first, 2, 1, 60)) << "after the hotspot";
        EXPECT_TRUE(ShowsRows(*std::prev(first), 1, 40, 100)) << "the menu at 40 before it";
        auto back = std::find_if(first, draws.end(), [](const LogEntry& d) { return d.Section == 1; });
        ASSERT_NE(back, draws.end());
        EXPECT_TRUE(ShowsRows(*back, 1, 40, 100)) << "back on the menu";
        EXPECT_TRUE(ShowsRows(*std::prev(back), 2, 11, 60)) << "the section was scrolled to 11";
        EXPECT_EQ(back->Time, byRightButton ? 4100u : 4050u) << "drawn once the input is let go";
    }
}

struct ClickCase {
    const char* Name;
    std::vector<SectionSpec> Sections;
    // The click's cells are 0-based and the hotspot's columns are 1-based. So column 32 hits a
    // hotspot at column 33, and column 33 misses it.
    int Column, Row;         // the click, 0-based screen cell
    uint8_t Shown;           // the section shown after the click
};

TEST(Hotspots, WhichEntryAClickFollows)
{
    const ClickCase cases[] = {
        {"the lower of two overlapping entries wins", {{50}, {30, 10, 20, 3}, {30, 15, 25, 3}}, 16, 2, 2},
        {"the overlap's other part is the higher entry's", {{50}, {30, 10, 20, 3}, {30, 15, 25, 3}}, 22, 2, 3},
        {"a one-column hotspot", {{50}, {30, 33, 33, 7}}, 32, 6, 2},
        {"beside a one-column hotspot", {{50}, {30, 33, 33, 7}}, 33, 6, 1},
        {"X1 above X2 is never hit", {{50}, {30, 30, 20, 3}}, 24, 2, 1},
        {"X1 = X2 = 0 is never hit", {{50}, {30, 0, 0, 3}}, 0, 2, 1},
        {"columns beyond 80 are never hit", {{50}, {30, 81, 90, 3}}, 79, 2, 1},
        {"Y = 0 is never hit", {{50}, {30, 1, 80, 0}}, 10, 5, 1},
        {"a click beside every hotspot", {{50}, {30, 10, 20, 3}}, 10, 3, 1},
        {"the first column and the last", {{50}, {30, 1, 1, 5}, {30, 80, 80, 5}}, 79, 4, 3},
        {"a short section: blank lines below it", {{50}, {10, 1, 80, 3}}, 5, 2, 2},
    };
    for (const ClickCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        machine.Container(Build(test.Sections));
        Rest(machine);
        machine.Pointer(100, test.Column, test.Row, Left);
        machine.Pointer(150, test.Column, test.Row);
        machine.Pointer(200, 40, 12);
        // Esc at 1000 leaves a section for the menu and Esc at 2000 quits. When the click hit
        // nothing the menu is still shown, so the first Esc quits and the run ends at 1000.
        Tap(machine, 1000, 1010, Esc);
        machine.Key(2000, Esc);
        RunResult result = machine.Run();
        ASSERT_TRUE(Ended(machine, result, test.Shown == 1 ? 1000 : 2000));
        std::vector<LogEntry> draws = PageDraws(machine);
        ASSERT_GE(draws.size(), 2u);
        // draws[1] is the first draw after the click, and it shows the chosen section from row 1.
        EXPECT_TRUE(ShowsRows(draws[1], test.Shown, 1, test.Sections[test.Shown - 1].Rows));
        EXPECT_EQ(draws[1].Time, 150u) << "the release was awaited";
    }
}

TEST(Hotspots, MenuBeyondRow255ComparesAtFullWidth)
{
    // Top 276 after End; a click on line 2 is row 278, which is 22 in one byte.
    Machine machine;
    // Section 2's hotspot is on row 22. A click on row 278 must not match it, because 278 is 22 in
    // the low byte.
    machine.Container(Build({{300}, {30, 1, 80, 22}}));
    machine.Pc().DrawCostMs = 1;
    Rest(machine);
    Tap(machine, 0, 5, End);
    machine.Pointer(100, 10, 2, Left);
    machine.Pointer(150, 10, 2);
    machine.Pointer(160, 40, 12);
    machine.Key(1000, Esc);
    // 1001: the Esc at 1000 plus the 1 ms draw cost.
    ASSERT_TRUE(Ended(machine, machine.Run(), 1001));
    EXPECT_EQ(machine.Pc().CurrentSection, 1);
    EXPECT_EQ(machine.Pc().Top, 276);
    EXPECT_TRUE(ShowsRows(PageDraws(machine).back(), 1, 276, 300));
}

TEST(Hotspots, SectionCountZeroStillWaitsForTheRelease)
{
    Machine machine;
    ContainerImage image = ComposeContainer(FakeViewer(), {SectionContent{LabelRows(1, 1, 40), 1, 80, 3}});
    // With SectionCount 0 the one entry can't be followed, but the click is still held until the
    // release.
    image.SectionCount = 0;
    machine.Container(SerializeContainer(image));
    Rest(machine);
    machine.Pointer(100, 10, 2, Left);
    // This Esc is only acted on once the button is let go at 500 ms, which is when the run ends.
    machine.Key(200, Esc);  // held while the button is still down
    machine.Pointer(500, 10, 2);
    ASSERT_TRUE(Ended(machine, machine.Run(), 500));
    EXPECT_EQ(PageDraws(machine).size(), 1u);
    EXPECT_EQ(machine.Pc().CurrentSection, 1);
}

TEST(Hotspots, EntryOneReloadsTheMenuAndRemembersTop)
{
    Machine machine;
    // The menu's hotspot is entry one (section 1 itself), on columns 1 to 10 of row 12.
    machine.Container(Build({{60, 1, 10, 12}, {30}}));
    Rest(machine);
    // Passes at 0, 30, 60 and 90 ms move Top from 1 to 5.
    Tap(machine, 0, 120, Down);                 // Top 5
    machine.Pointer(500, 3, 7, Left);           // row 5 + 7 = 12
    machine.Pointer(550, 3, 7);
    machine.Key(1000, Esc);                     // on the menu: quits
    ASSERT_TRUE(Ended(machine, machine.Run(), 1000));
    EXPECT_EQ(machine.Pc().CurrentSection, 1);
    // Following entry one reloads the menu from row 1. SavedTop still holds the 5 the click was
    // made at.
    EXPECT_EQ(machine.Pc().Top, 1);
    EXPECT_EQ(machine.Pc().SavedTop, 5);
    EXPECT_TRUE(ShowsRows(PageDraws(machine).back(), 1, 1, 60));
    // The header, the SAUCE record, the menu at start and the menu again: 2 + 60 + 60 reads.
    EXPECT_EQ(machine.Pc().FileCalls[static_cast<int>(FileOperation::Read)], 122u);
}

TEST(Hotspots, ClickOnAnEdgeLineUsesTheMovedTop)
{
    for (int line : {24, 0}) {
        SCOPED_TRACE(line);
        Machine machine;
        // Top 6 after Down; line 24 moves it to 7 (row 31), line 0 to 5 (row 5).
        machine.Container(Build({{100}, {30, 1, 80, 30}, {30, 1, 80, 31}, {30, 1, 80, 6}, {30, 1, 80, 5}}));
        Rest(machine);
        // Five passes, at 0 to 120 ms, make Top 6.
        Tap(machine, 0, 150, Down);
        machine.Pointer(1000, 40, line, Left);
        machine.Pointer(1050, 40, 12);
        Tap(machine, 3000, 3010, Esc);
        machine.Key(4000, Esc);
        ASSERT_TRUE(Ended(machine, machine.Run(), 4000));
        std::vector<LogEntry> draws = PageDraws(machine);
        auto section = std::find_if(draws.begin(), draws.end(), [](const LogEntry& d) { return d.Section != 1; });
        ASSERT_NE(section, draws.end());
        EXPECT_TRUE(ShowsRows(*section, line == 24 ? 3 : 5, 1, 30));
        EXPECT_EQ(machine.Pc().Top, line == 24 ? 7 : 5) << "back on the menu at the moved Top";
    }
}

TEST(Hotspots, LeftButtonInASectionDoesNothingAndDoesNotWait)
{
    Machine machine;
    machine.Container(Build({{50}, {100, 1, 80, 3}}));
    machine.Pc().DrawCostMs = 1;
    Rest(machine);
    machine.Pointer(100, 10, 2, Left);
    machine.Pointer(150, 10, 2);
    machine.Pointer(1000, 10, 2, Left);         // held in the section...
    // Passes at 1100 to 1220 ms scroll the section five rows, to Top 6.
    Tap(machine, 1100, 1250, Down);             // ...while Down scrolls it
    machine.Pointer(1500, 10, 2);
    Tap(machine, 2000, 2010, Esc);
    machine.Key(3000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 3001));
    std::vector<LogEntry> draws = PageDraws(machine);
    int sectionDrawsWhileHeld = 0;
    for (const LogEntry& draw : draws)
        if (draw.Section == 2 && draw.Time > 1000 && draw.Time < 1500)
            ++sectionDrawsWhileHeld;
    // With a 1 ms draw cost, 500 ms of holding gives hundreds of passes. A loop that waited for
    // the release would give almost none.
    EXPECT_GT(sectionDrawsWhileHeld, 100) << "the loop keeps passing while the button is held";
    auto last = std::find_if(draws.rbegin(), draws.rend(), [](const LogEntry& d) { return d.Section == 2; });
    ASSERT_NE(last, draws.rend());
    EXPECT_EQ(last->Top, 6);
}

TEST(Hotspots, BothButtonsOnAHotspotGoInAndStraightBack)
{
    Machine machine;
    machine.Container(Build({{50}, {30, 1, 80, 3}}));
    Rest(machine);
    // Both buttons at once follow the hotspot, and the right button's release at 300 ms returns to
    // the menu. So every page drawn is the menu.
    machine.Pointer(100, 10, 2, Both);
    machine.Pointer(200, 10, 2, Right);
    machine.Pointer(300, 10, 2);
    machine.Key(1000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 1000));
    for (const LogEntry& draw : PageDraws(machine))
        EXPECT_EQ(draw.Section, 1);
    // The header and the record, the menu, section 2 and the menu again.
    EXPECT_EQ(machine.Pc().FileCalls[static_cast<int>(FileOperation::Read)], 2u + 50 + 30 + 50);
}

// ---- Quitting --------------------------------------------------------------------------

TEST(Quitting, RightButtonOnTheMenuQuitsAfterItsRelease)
{
    Machine machine;
    machine.Container(Build({{50}}));
    Rest(machine);
    // Pressing the right button on the menu only asks to quit; the run ends at its release at 200
    // ms.
    machine.Pointer(100, 40, 12, Right);
    machine.Pointer(200, 40, 12);
    ASSERT_TRUE(Ended(machine, machine.Run(), 200));
    // The first page is the only one drawn.
    EXPECT_EQ(PageDraws(machine).size(), 1u);
    EXPECT_TRUE(machine.Pc().QuitRequested);
}

TEST(Quitting, EscOnTheMenuQuitsInTheFirstPass)
{
    Machine machine;
    machine.Container(Build({{50}}));
    // Esc already down at time 0 quits in the first pass, so the clock never moves.
    machine.Key(0, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 0));
    EXPECT_EQ(PageDraws(machine).size(), 1u);
}

// Esc acts once per press: a tap, or holding it, in a section returns to the menu
// and stays there; only the next press quits.
TEST(Quitting, EscInASectionGoesBackAndStays)
{
    // A short tap and a long hold behave the same way.
    for (uint32_t releaseAt : {1100u, 1900u}) {
        SCOPED_TRACE(releaseAt);
        Machine machine;
        machine.Container(Build({{50}, {30, 1, 80, 3}}));
        Rest(machine);
        machine.Pointer(100, 10, 2, Left);
        machine.Pointer(150, 10, 2);
        machine.Pointer(160, 40, 12);
        Tap(machine, 1000, releaseAt, Esc);
        machine.Key(3000, Esc);
        ASSERT_TRUE(Ended(machine, machine.Run(), 3000));
        std::vector<LogEntry> draws = PageDraws(machine);
        // Menu, section, menu: while Esc is held it does not quit from the menu again. Only the
        // press at 3000 does.
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_TRUE(ShowsRows(draws[0], 1, 1, 50));
        EXPECT_TRUE(ShowsRows(draws[1], 2, 1, 30));
        EXPECT_TRUE(ShowsRows(draws[2], 1, 1, 50));
        EXPECT_EQ(draws[2].Time, releaseAt) << "the menu is drawn once Esc is let go";
    }
}

TEST(Quitting, RightButtonHeldInASectionGoesBackOnce)
{
    Machine machine;
    machine.Container(Build({{50}, {30, 1, 80, 3}}));
    Rest(machine);
    machine.Pointer(100, 10, 2, Left);
    machine.Pointer(150, 10, 2);
    // Held for 2000 ms, the right button still returns only once, at its release.
    machine.Pointer(1000, 10, 2, Right);
    machine.Pointer(3000, 10, 2);
    machine.Key(4000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 4000));
    std::vector<LogEntry> draws = PageDraws(machine);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[2].Section, 1);
    EXPECT_EQ(draws[2].Time, 3000u);
    // One load each of the menu, the section and the menu again, after the two reads of the header
    // and the record.
    EXPECT_EQ(machine.Pc().FileCalls[static_cast<int>(FileOperation::Read)], 2u + 50 + 30 + 50);
}

// The devices are taken in start-up's order and given back in shut-down's.
TEST(Quitting, DeviceOrderAtStartAndEnd)
{
    Machine machine;
    machine.Container(Build({{50}}));
    Rest(machine);
    machine.Key(100, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 100));
    // Start-up resets the pointer, shows it, sets the cursor and takes the keyboard vector. The
    // one pass hides the pointer, draws, and shows it again. Shut-down hides it, puts back the
    // first cursor shape, draws the saved screen, restores the vector and ends with 666.
    std::vector<std::pair<Event, uint32_t>> expected = {
        {Event::MouseReset, 1}, {Event::MouseShow, 0}, {Event::CursorShape, 0x2607},
        {Event::VectorRead, 0}, {Event::VectorSet, 1},
        {Event::MouseHide, 0}, {Event::Draw, 0}, {Event::MouseShow, 0},   // the one pass
        {Event::MouseHide, 0}, {Event::CursorShape, 0x0506}, {Event::Draw, 0},  // the saved screen
        {Event::LineEnd, 2}, {Event::LineEnd, 3}, {Event::VectorSet, 0}, {Event::Ended, 666},
    };
    std::vector<LogEntry> log = machine.Log();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Kind, expected[i].first) << "entry " << i;
        EXPECT_EQ(log[i].Value, expected[i].second) << "entry " << i;
    }
    // The pointer is left hidden after shut-down.
    EXPECT_FALSE(machine.Pc().PointerVisible);
}

// ---- Reload ---------------------------------------------------------------------------

TEST(Reload, KeepsTopAndLineCount)
{
    Machine machine;
    machine.Container(Build({{113}}));
    // With a 1 ms draw cost the 5 ms that R is held make five passes.
    machine.Pc().DrawCostMs = 1;
    // Passes at 0, 30, 60 and 90 ms: Top 5.
    Tap(machine, 0, 120, Down);
    Tap(machine, 500, 505, R);
    machine.Key(1000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 1001));
    EXPECT_EQ(machine.Pc().Top, 5);
    // A reload keeps LineCount at the 113 rows plus one.
    EXPECT_EQ(machine.Pc().LineCount, 114);
    EXPECT_TRUE(ShowsRows(PageDraws(machine).back(), 1, 5, 113)) << "reloaded where it was";
    // R held for 5 ms reloads on each of its passes (one per virtual ms here).
    uint32_t reads = machine.Pc().FileCalls[static_cast<int>(FileOperation::Read)];
    EXPECT_EQ((reads - 2) % 113, 0u);  // after the header and the SAUCE record
    // One load at start-up and five reloads: 2 + 6 × 113 reads.
    EXPECT_EQ((reads - 2) / 113, 1u + 5);
}

// ---- The latch ------------------------------------------------------------------------

TEST(Latch, EveryByteReachesLastScanInOrder)
{
    Machine machine;
    // Prefixes, repeats, break codes and Shift, one byte every 10 ms from 10 to 120 ms. LastScan
    // must take each byte as it is, in order.
    const uint8_t stream[] = {0xE0, 0x48, 0x48, 0x48, 0xE0, 0xC8, 0x2A, 0x13, 0x93, 0xAA, 0x01, 0x81};
    for (size_t i = 0; i < sizeof stream; ++i)
        machine.Key(10 * static_cast<uint32_t>(i + 1), stream[i]);
    machine.Key(500, 0x50);
    // Two bytes at the same moment: only the later one is seen.
    machine.Key(500, 0x1E);  // arrives before anybody looked at 50h
    machine.Key(600, 0x47);  // after the handler is removed
    static std::vector<uint8_t> seen;
    RunResult result = machine.Run([] {
        // The results are written into the pool, and the test reads them back through machine.Pc()
        // once the run has ended.
        uint8_t* out = reinterpret_cast<uint8_t*>(&Pc->Pool[0]);
        int n = 0;
        InstallKeyboardHandler();
        // Twelve steps, one for each byte of the stream.
        for (uint32_t t = 10; t <= 120; t += 10) {
            AdvanceClock(t);
            out[n++] = LastScan;
        }
        AdvanceClock(500);
        out[n++] = LastScan;
        // Once the handler is removed, the byte at 600 ms goes to the system instead, as the
        // KeyToSystem check shows.
        RemoveKeyboardHandler();
        AdvanceClock(600);
        out[n++] = LastScan;
        Pc->PoolCaptured = true;
        EndProgram(0);
    });
    ASSERT_TRUE(EndedWith(machine, result, 0));
    const uint8_t* seenBytes = reinterpret_cast<const uint8_t*>(&machine.Pc().Pool[0]);
    for (size_t i = 0; i < sizeof stream; ++i)
        EXPECT_EQ(seenBytes[i], stream[i]) << "byte " << i;
    EXPECT_EQ(seenBytes[12], 0x1E) << "the later byte replaces the earlier";
    EXPECT_EQ(seenBytes[13], 0x1E) << "after the removal the handler no longer runs";
    // The handler signals end of interrupt for each byte it took: 12 bytes plus the two at 500 ms.
    EXPECT_EQ(machine.Pc().EndOfInterruptCount, sizeof stream + 2);
    std::vector<LogEntry> toSystem = machine.Events(Event::KeyToSystem);
    ASSERT_EQ(toSystem.size(), 1u);
    EXPECT_EQ(toSystem[0].Value, 0x47u);
}

} // namespace

namespace {

// Tables beyond the container's limits: the hotspot scan stays in the 45 entries
// and the deepest scroll stays in the pool (the sanitizers watch both).
TEST(Malformed, ScanAndScrollStayInBounds)
{
    Machine machine;
    ContainerImage image;
    image.Viewer = FakeViewer(64);
    // SectionCount 200 is far more than the EntryCount entries the table holds.
    image.SectionCount = 200;
    image.Entries[0] = SectionEntry{0, 0, 0, 0};
    image.Entries[1] = SectionEntry{700, 0, 0, 0};   // never met: the load stops at pool row 500
    for (int i = 2; i < EntryCount; ++i)
        image.Entries[i] = SectionEntry{static_cast<uint16_t>(1000 + i), 0, 0, 0};
    // 620 rows, more than the pool can take.
    for (int i = 0; i < 620; ++i)
        image.Rows.push_back(LabelRow(1, i + 1));
    machine.Container(SerializeContainer(image));
    machine.Pc().DrawCostMs = 1;
    Rest(machine);
    Tap(machine, 0, 5, End);
    machine.Pointer(100, 10, 3, Left);
    machine.Pointer(150, 10, 3);
    machine.Key(1000, Esc);
    ASSERT_TRUE(Ended(machine, machine.Run(), 1001));
    // The pool stops at 500 rows, so LineCount is 501. End then gives Top 501 - 25 = 476.
    EXPECT_EQ(machine.Pc().LineCount, 501);
    EXPECT_EQ(machine.Pc().Top, 476);
    EXPECT_TRUE(ShowsRows(PageDraws(machine).back(), 1, 476, 500)) << "the pool's last 25 rows";
    // No entry was followed, so the menu is still shown.
    EXPECT_EQ(machine.Pc().CurrentSection, 1);
}

} // namespace
