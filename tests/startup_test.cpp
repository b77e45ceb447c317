// Start-up and shut-down on the virtual PC: the ways the program ends (runtime
// error reports, the low-memory message) and the restored screen with the banner.
#include "tests/harness.h"

#include <regex>
#include <sys/stat.h>

namespace {

// Key codes are keyboard scan codes: 0x01 is the press of Esc, as 0x13 below is the press of R,
// and 0x93 is R's release, the press code with bit 7 set.
constexpr uint8_t Esc = 0x01;

const char BannerLine1[] = "Tessera 2.05+ - a text-art viewer by the Tessera developers";
const char BannerLine2[] = "Thanks for looking. Keep drawing text-mode art!";

// The fake viewer with one section of 40 labelled rows, serialized: the container these tests use
// wherever a run should view normally and end with Esc.
std::vector<uint8_t> SmallContainer()
{
    return SerializeContainer(ComposeContainer(FakeViewer(), {SectionContent{LabelRows(1, 1, 40)}}));
}

// Fills the screen with a recognisable picture: row r holds "start row r" in attribute 0x1E.
void PaintScreen(Machine& machine, int rows = 25)
{
    for (int row = 1; row <= rows; ++row) {
        Row painted = TextRow("start row " + std::to_string(row), 0x1E);
        // The text buffer is flat and row-major, so row r starts at cell (r-1)*ScreenColumns; with
        // 80 columns, row 3 starts at cell 160.
        memcpy(&machine.Pc().Text[(row - 1) * ScreenColumns], &painted, sizeof painted);
    }
}

// Only trailing spaces are dropped, so a blank 80-cell row compares equal to "" while leading
// spaces still count.
std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// ---- Ways of ending ---------------------------------------------------------------

struct EndingCase {
    const char* Name;
    // Runs on a machine whose screen is already painted and whose cursor is on row 7, just before
    // Run.
    std::function<void(Machine&)> Setup;
    int Status;
    const char* Number;  // the three digits of the report, or "" for no report
};

TEST(Ending, RuntimeErrorsReportAndEndWithTheirNumber)
{
    // A fault entry makes the Nth call of one file operation fail with the given code, which comes
    // back as the runtime error number. For example, {Position, 2, 162} strikes the second
    // positioning, the SAUCE lookup, and {Position, 4, 162} a later one.
    const EndingCase cases[] = {
        {"file shorter than 12000 bytes", [](Machine& m) { m.Container(FakeViewer(5000)); }, 100, "100"},
        {"file shorter than 12228 bytes", [](Machine& m) { m.Container(std::vector<uint8_t>(12100, 0)); }, 100, "100"},
        {"missing file", [](Machine& m) { snprintf(m.Pc().ProgramPath, 256, "%s/GONE.EXE", m.Directory().c_str()); }, 2, "002"},
        {"missing directory", [](Machine& m) { snprintf(m.Pc().ProgramPath, 256, "%s/NODIR/VIEW.EXE", m.Directory().c_str()); }, 3, "003"},
        {"a file where a directory should be", [](Machine& m) { std::string p = m.Container(SmallContainer()); snprintf(m.Pc().ProgramPath, 256, "%s/VIEW.EXE", p.c_str()); }, 3, "003"},
        {"a directory is no file", [](Machine& m) { snprintf(m.Pc().ProgramPath, 256, "%s", m.Directory().c_str()); }, 5, "005"},
        {"access denied at the open", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Open, 1, 5}; }, 5, "005"},
        {"too many open files", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Open, 1, 4}; }, 4, "004"},
        {"positioning fails", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Position, 4, 162}; }, 162, "162"},
        {"finding the SAUCE record fails", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Position, 2, 162}; }, 162, "162"},
        {"reading the SAUCE record fails", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Read, 2, 152}; }, 152, "152"},
        {"a read fails mid-load", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Read, 7, 152}; }, 152, "152"},
        {"a position query fails", [](Machine& m) { m.Container(SmallContainer()); m.Pc().Faults[m.Pc().FaultCount++] = {FileOperation::Query, 3, 161}; }, 161, "161"},
        {"allocation fails", [](Machine& m) { m.Container(SmallContainer()); m.Pc().AllocationFails = true; }, 203, "203"},
    };
    for (const EndingCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        PaintScreen(machine);
        machine.Pc().CursorRow = 7;
        test.Setup(machine);
        RunResult result = machine.Run();
        // An ASSERT inside the loop ends the whole test at the first failing case, so the cases
        // after it go unchecked.
        ASSERT_TRUE(EndedWith(machine, result, test.Status));
        // regex_match must cover the whole output, so the report has to be its only text: three
        // digits, two groups of four upper-case hex digits, a full stop and CR LF.
        std::regex report(std::string("Runtime error ") + test.Number + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
        EXPECT_TRUE(std::regex_match(machine.Output(), report)) << machine.Output();
        // Nothing was changed: the screen as at start, the keyboard never taken.
        for (int row = 1; row <= 25; ++row)
            ASSERT_EQ(Trimmed(machine.ScreenText(row)), "start row " + std::to_string(row));
        // With no vector set and no cursor shape change, the program ended before it took the
        // keyboard or the console.
        EXPECT_TRUE(machine.Events(Event::VectorSet).empty());
        EXPECT_TRUE(machine.Events(Event::CursorShape).empty());
    }
}

TEST(Ending, ReadFailingWhileTheLoopLoadsGivesTheConsoleBackFirst)
{
    Machine machine;
    PaintScreen(machine);
    machine.Pc().CursorRow = 9;
    machine.Container(SmallContainer());
    // Reads: the header, the SAUCE record and the menu's 40 rows; the first read of the reload fails.
    machine.Pc().Faults[machine.Pc().FaultCount++] = {FileOperation::Read, 43, 152};
    // R is pressed at 0 ms and released at 50 ms to ask for the reload. The console is already
    // taken by then, so the error path has to give it back before reporting.
    machine.Key(0, 0x13);
    machine.Key(50, 0x93);
    RunResult result = machine.Run();
    ASSERT_TRUE(EndedWith(machine, result, 152));
    EXPECT_TRUE(std::regex_match(machine.Output(), std::regex("Runtime error 152 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
    for (int row = 1; row <= 25; ++row)
        ASSERT_EQ(Trimmed(machine.ScreenText(row)), "start row " + std::to_string(row));
    EXPECT_EQ(machine.Pc().CursorRow, 9);
    EXPECT_EQ(machine.Pc().Vector9, 0) << "the keyboard handler stayed installed";
    std::vector<LogEntry> shapes = machine.Events(Event::CursorShape);
    // There are two shape changes: one when the console is taken and one giving it back, which has
    // to come last.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes.back().Value, 0x0506u);
}

// ---- Bright backgrounds ---------------------------------------------------------------

struct BrightCase {
    const char* Name;
    std::vector<uint8_t> Container;
    FileFault Fault;       // Nth 0: none
    int Status;
    const char* Sequence;  // the draws (D, repeats folded) and the bright-background settings (1, 0) in order
};

// The same container as SmallContainer, but with the SAUCE record's flags replaced, so the cases
// differ only in what the record asks.
std::vector<uint8_t> FlaggedContainer(uint8_t flags)
{
    ContainerImage image = ComposeContainer(FakeViewer(), {SectionContent{LabelRows(1, 1, 40)}});
    image.Sauce.Flags = flags;
    return SerializeContainer(image);
}

// The container's SAUCE record asks for bright backgrounds: they are set with the
// console's other changes, before the first page, and put back before the screen
// the viewer found, also when a runtime error ends the viewing.
TEST(BrightBackgrounds, SetWhileViewingWhenTheContainerAsks)
{
    // The SAUCE record fills the last 128 bytes, so its first byte sits at size - 128; changing
    // that byte leaves a record that must not be read as one.
    std::vector<uint8_t> foreign = FlaggedContainer(TrailerBrightBackgrounds);
    foreign[foreign.size() - 128] = 'X';  // "XAUCE00"
    std::vector<uint8_t> cut = FlaggedContainer(TrailerBrightBackgrounds);
    cut.pop_back();  // the last 128 bytes begin at the 1Ah
    ContainerImage bare = ComposeContainer(FakeViewer(), {SectionContent{LabelRows(1, 1, 40)}});
    // There is no record at all, which has to act like no flags.
    bare.WithTrailer = false;
    // "1D0D" means bright backgrounds on, the page draws, bright backgrounds off, then the final
    // draw that puts back the found screen. "" means the run ended before any draw or setting.
    const BrightCase cases[] = {
        {"flag set", FlaggedContainer(TrailerBrightBackgrounds), {}, 154, "1D0D"},
        {"other flags only", FlaggedContainer(0xFE), {}, 154, "D"},
        {"no trailer", SerializeContainer(bare), {}, 154, "D"},
        {"a foreign record", foreign, {}, 154, "D"},
        {"a record cut short", cut, {}, 154, "D"},
        {"a read fails while viewing", FlaggedContainer(TrailerBrightBackgrounds), {FileOperation::Read, 43, 152}, 152, "1D0D"},
        {"a read fails before the console is taken", FlaggedContainer(TrailerBrightBackgrounds), {FileOperation::Read, 3, 152}, 152, ""},
    };
    for (const BrightCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        machine.Container(test.Container);
        machine.Pc().DrawCostMs = 1;  // a held R reloads pass after pass
        if (test.Fault.Nth != 0)
            machine.Pc().Faults[machine.Pc().FaultCount++] = test.Fault;
        machine.Key(0, 0x13);  // R: a reload, where the read fault of the viewing case strikes
        machine.Key(50, 0x93);
        // Esc at 100 ms ends the runs that no fault ended, all with status 154.
        machine.Key(100, Esc);
        ASSERT_TRUE(EndedWith(machine, machine.Run(), test.Status));
        std::string sequence;
        for (const LogEntry& entry : machine.Log()) {
            // Consecutive draws fold into one D while a bright setting breaks the run, so draw,
            // draw, off, draw gives "D0D"; other events are ignored.
            if (entry.Kind == Event::Draw && (sequence.empty() || sequence.back() != 'D'))
                sequence += 'D';
            else if (entry.Kind == Event::BrightBackgrounds)
                sequence += entry.Value ? '1' : '0';
        }
        EXPECT_EQ(sequence, test.Sequence);
        // Whatever the case, bright backgrounds are off after the run, including in the cases that
        // never turned them on.
        EXPECT_FALSE(machine.Pc().BrightBackgrounds);
    }
}

struct MemoryCase {
    // Free memory as the machine reports it; it may be negative.
    int32_t Free;
    const char* Message;  // "" when the viewer starts
};

// The viewer starts with 160000 free bytes or more. Below that, the message gives 160000 minus
// Free, so 150000 gives 10000 and -5 gives 160005.
TEST(Ending, LowMemoryMessageWithTheShortfall)
{
    const MemoryCase cases[] = {
        {160000, ""},
        {159999, "You'll need about 1 more memory to run this."},
        {150000, "You'll need about 10000 more memory to run this."},
        {0, "You'll need about 160000 more memory to run this."},
        {-5, "You'll need about 160005 more memory to run this."},
    };
    for (const MemoryCase& test : cases) {
        SCOPED_TRACE(test.Free);
        Machine machine;
        PaintScreen(machine);
        machine.Pc().CursorRow = 4;
        machine.Pc().FreeMemoryBytes = test.Free;
        machine.Container(SmallContainer());
        machine.Key(0, Esc);
        RunResult result = machine.Run();
        ASSERT_TRUE(EndedWith(machine, result, 154));
        // An empty message means the viewer ran. Its banner starts on row 4, where the cursor was,
        // and the low-memory checks are skipped.
        if (*test.Message == 0) {
            EXPECT_EQ(Trimmed(machine.ScreenText(4)), BannerLine1);
            continue;
        }
        EXPECT_EQ(Trimmed(machine.ScreenText(4)), test.Message);
        // After the message the cursor is on the next row, 5.
        EXPECT_EQ(machine.Pc().CursorRow, 5);
        // The memory check comes before the container is opened and before any vector is set.
        EXPECT_EQ(machine.Pc().FileCalls[static_cast<int>(FileOperation::Open)], 0u) << "no file is opened";
        EXPECT_TRUE(machine.Events(Event::VectorSet).empty());
        // The message goes to the screen cells, not to Output(), which carries the runtime error
        // reports.
        EXPECT_EQ(machine.Output(), "");
    }
}

TEST(Ending, MessageTakesTheAttributeUnderTheCursorWithoutBlink)
{
    Machine machine;
    machine.Pc().CursorColumn = 3;
    machine.Pc().CursorRow = 2;
    // Column 3, row 2 is cell 1*ScreenColumns + 2 in the flat buffer; its attribute 0x9F has bit 7
    // set.
    machine.Pc().Text[1 * ScreenColumns + 2] = Cell{'x', 0x9F};
    machine.Pc().FreeMemoryBytes = 100;
    machine.Container(SmallContainer());
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    EXPECT_EQ(machine.At(3, 2).Character, 'Y');
    // The message's 'Y' takes that attribute with bit 7 cleared: 0x9F & 0x7F = 0x1F.
    EXPECT_EQ(machine.At(3, 2).Attribute, 0x1F);
}

// ---- Shut-down: the restored screen, the banner, the cursor ------------------------

struct BannerCase {
    uint8_t Column, Row;
    int Line1Row, Line2Row;  // where the banner lines start, after any scrolling
    int Shift;               // rows the start screen moved up
    // Where the cursor is left after the banner.
    uint8_t EndColumn, EndRow;
};

TEST(ShutDown, BannerOverTheRestoredScreen)
{
    std::vector<BannerCase> cases;
    // For rows 1-23, both lines and the next cursor row fit, so nothing scrolls and the cursor
    // ends two rows down.
    for (uint8_t row = 1; row <= 23; ++row)
        cases.push_back({1, row, row, row + 1, 0, 1, static_cast<uint8_t>(row + 2)});
    // From row 24 the cursor would end on row 26, so the screen moves up once: the banner sits on
    // rows 23-24 and the cursor on 25. From row 25 it moves up twice.
    cases.push_back({1, 24, 23, 24, 1, 1, 25});
    cases.push_back({1, 25, 23, 24, 2, 1, 25});
    for (const BannerCase& test : cases) {
        SCOPED_TRACE(testing::Message() << "cursor at row " << int(test.Row));
        Machine machine;
        PaintScreen(machine);
        machine.Pc().CursorColumn = test.Column;
        machine.Pc().CursorRow = test.Row;
        machine.Container(SmallContainer());
        machine.Key(0, Esc);
        ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
        for (int row = 1; row <= 25; ++row) {
            std::string expected;
            if (row == test.Line1Row)
                expected = BannerLine1;
            else if (row == test.Line2Row)
                expected = BannerLine2;
            else if (row + test.Shift <= 25)
                expected = "start row " + std::to_string(row + test.Shift);
            ASSERT_EQ(Trimmed(machine.ScreenText(row)), expected) << "row " << row;
        }
        EXPECT_EQ(machine.At(1, test.Line1Row).Attribute, 0x07);
        // Row 25 has the banner's 0x07 only when scrolling brought in a new row; otherwise it
        // keeps the painted 0x1E.
        EXPECT_EQ(machine.At(1, 25).Attribute, test.Shift ? 0x07 : 0x1E);
        EXPECT_EQ(machine.Pc().CursorColumn, test.EndColumn);
        EXPECT_EQ(machine.Pc().CursorRow, test.EndRow);
    }
}

TEST(ShutDown, BannerFromAnotherColumnWrapsPastColumn80)
{
    Machine machine;
    PaintScreen(machine);
    machine.Pc().CursorColumn = 30;
    machine.Pc().CursorRow = 5;
    machine.Container(SmallContainer());
    machine.Key(0, Esc);
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    std::string line1 = BannerLine1;
    // Starting at column 30, columns 1-29 keep "start row 5" and 18 spaces, and 51 of the banner's
    // 59 characters fill columns 30-80.
    EXPECT_EQ(machine.ScreenText(5).substr(0, 29), ("start row 5" + std::string(18, ' ')));
    EXPECT_EQ(machine.ScreenText(5).substr(29), line1.substr(0, 51));
    // The other 8 characters wrap to row 6, columns 1-8, overwriting all but the last 3 of its 11.
    EXPECT_EQ(Trimmed(machine.ScreenText(6)), line1.substr(51) + "w 6"); // the rest of "start row 6" stays
    EXPECT_EQ(Trimmed(machine.ScreenText(7)), BannerLine2);
    EXPECT_EQ(machine.Pc().CursorRow, 8);
    // Row 8 is untouched, so the row the cursor ends on is not cleared.
    EXPECT_EQ(Trimmed(machine.ScreenText(8)), "start row 8");
}

TEST(ShutDown, FiftyRowDisplayKeepsOnlyTheTop25Rows)
{
    Machine machine;
    // The painted rows 26-50 are blank afterwards; only the top 25 rows come back.
    machine.Pc().DisplayRows = 50;
    PaintScreen(machine, 50);
    machine.Pc().CursorRow = 30;
    machine.Container(SmallContainer());
    machine.Key(0, Esc);
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    for (int row = 1; row <= 25; ++row)
        ASSERT_EQ(Trimmed(machine.ScreenText(row)), "start row " + std::to_string(row));
    for (int row = 26; row <= 50; ++row) {
        std::string expected = row == 30 ? BannerLine1 : row == 31 ? BannerLine2 : "";
        ASSERT_EQ(Trimmed(machine.ScreenText(row)), expected) << "row " << row;
    }
    // Row 30 leaves room below it, so the banner takes rows 30 and 31 without scrolling and the
    // cursor ends on 32.
    EXPECT_EQ(machine.Pc().CursorRow, 32);
}

TEST(ShutDown, StartInAGraphicsModeSwitchesToTextMode)
{
    Machine machine;
    PaintScreen(machine);
    machine.Pc().StartMode = 0x12;
    machine.Pc().CursorRow = 10;
    machine.Container(SmallContainer());
    machine.Key(0, Esc);
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    std::vector<LogEntry> modes = machine.Events(Event::ModeSet);
    ASSERT_EQ(modes.size(), 1u);
    // One mode set, to mode 3, clears the screen: the painted rows are gone, and the banner starts
    // on row 1 although the cursor was on row 10.
    EXPECT_EQ(modes[0].Value, 3u);
    EXPECT_EQ(machine.Pc().Mode, 3);
    EXPECT_EQ(Trimmed(machine.ScreenText(1)), BannerLine1);
    EXPECT_EQ(Trimmed(machine.ScreenText(2)), BannerLine2);
    EXPECT_EQ(Trimmed(machine.ScreenText(3)), "");
}

TEST(ShutDown, TextModesAreLeftAlone)
{
    // These four start modes count as text modes: no mode is set and the start mode stays.
    for (uint8_t mode : {0x00, 0x02, 0x03, 0x07}) {
        SCOPED_TRACE(int(mode));
        Machine machine;
        machine.Pc().StartMode = mode;
        machine.Container(SmallContainer());
        machine.Key(0, Esc);
        ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
        EXPECT_TRUE(machine.Events(Event::ModeSet).empty());
        EXPECT_EQ(machine.Pc().Mode, mode);
    }
}

TEST(ShutDown, RenamedContainerStillFindsItself)
{
    Machine machine;
    // Stored under another name, the container is still found through the path the viewer runs
    // from, so the first draw is the section's 40 rows.
    std::string path = machine.Container(SmallContainer(), "ELSEWHERE.COM");
    machine.Key(0, Esc);
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    std::vector<LogEntry> draws = machine.Events(Event::Draw);
    ASSERT_EQ(draws.size(), 2u); // the first page, then the saved screen
    EXPECT_TRUE(ShowsRows(draws[0], 1, 1, 40));
}

} // namespace
