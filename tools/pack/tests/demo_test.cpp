// The demo document as packed by tessera-pack: within the limits, a page long
// enough to scroll, every glyph and every attribute, each hotspot on the item
// that names its page, and a walk through all pages with the real viewer on the
// virtual PC.
#include "tools/pack/tests/support.h"

#include <set>

#include "tests/harness.h"

namespace {

struct DemoPage {
    // Section index of the page in the container. The menu is section 1, so the pages are 2 to 5,
    // and the same index picks the header entry whose hotspot leads to the page.
    int Section;
    const char* Item;     // on the menu, under the hotspot
    const char* Heading;  // in the page's first rows
};

// One entry per page reachable from the menu, in the order the walk below visits them. Each test
// pairs a page with the header entry and the section of the same index.
const DemoPage Pages[] = {
    {2, "Glyph table", "CP437 glyph table"},
    {3, "Palette", "Palette: all 256 attributes"},
    {4, "Keys and mouse", "Keys and mouse"},
    {5, "About", "About Tessera"},
};

class Demo : public ::testing::Test {
protected:
    // Packs the demo once for the whole suite and keeps the bytes in Container, so every test
    // reads the same image and none of them repacks.
    static void SetUpTestSuite()
    {
        ScratchDirectory directory;
        // The viewer handed to the packer is FakeViewer(9000), written to a file and named with
        // --viewer.
        WriteBytes(directory.Path("viewer"), FakeViewer(9000));
        std::vector<std::string> arguments = {"--viewer", directory.Path("viewer"), "-o", directory.Path("demo")};
        // The DEMO_HOTSPOTS and DEMO_INPUTS lists are split into separate arguments, with all
        // hotspots placed before the input files.
        for (const std::string& hotspot : SplitList(DEMO_HOTSPOTS))
            arguments.push_back("--hotspot=" + hotspot);
        for (const std::string& input : SplitList(DEMO_INPUTS))
            arguments.push_back(input);
        PackerRun run = RunPacker(arguments);
        ASSERT_EQ(run.Status, 0) << run.Errors;
        // Any warning on the error stream fails the suite, even when the status is zero.
        ASSERT_EQ(run.Errors, "") << "the demo packs without warnings";
        // The output is read into memory here, so the tests never touch the scratch files.
        Container = ReadBytes(directory.Path("demo"));
    }

    // The Entry* helpers read their fields relative to this pointer.
    static const uint8_t* Header() { return &Container[HeaderOffset]; }
    // A section runs from its entry's start row to the next entry's start row, so section 5 needs
    // entry 6. For example, start rows 25 and 80 give 55 rows.
    static int SectionRows(int section) { return EntryStartRow(Header(), section + 1) - EntryStartRow(Header(), section); }
    // Rows of a section straight from the row area.
    static std::vector<Row> Section(int section)
    {
        // Reinterprets the row area at the section's first row as Row values, so this relies on
        // Row matching the packed row layout. RowOffset turns a row number into a byte offset.
        const Row* first = reinterpret_cast<const Row*>(&Container[RowOffset(EntryStartRow(Header(), section))]);
        return std::vector<Row>(first, first + SectionRows(section));
    }

    // Filled once by SetUpTestSuite and then only read.
    static std::vector<uint8_t> Container;
};

std::vector<uint8_t> Demo::Container;

TEST_F(Demo, FitsTheLimitsWithAPageLongEnoughToScroll)
{
    // Five sections: the menu and the four pages in Pages.
    ASSERT_EQ(Header()[SectionCountOffset], 5);
    // Entry 6's start row is the end of section 5, which is the total number of rows used.
    EXPECT_LE(EntryStartRow(Header(), 6), MaxRows);
    EXPECT_EQ(SectionRows(1), 25) << "the menu is one screen";
    // At least one page must exceed one 25-row screen, so the walk has something to scroll.
    int longest = 0;
    for (int section = 1; section <= 5; ++section)
        longest = std::max(longest, SectionRows(section));
    EXPECT_GT(longest, 25);
}

TEST_F(Demo, EachHotspotLiesOnTheItemThatNamesItsPage)
{
    // The vector is 0-based while hotspot rows count from 1, hence y - 1 below.
    std::vector<Row> menu = Section(1);
    for (const DemoPage& page : Pages) {
        SCOPED_TRACE(page.Item);
        int x1 = EntryX1(Header(), page.Section), x2 = EntryX2(Header(), page.Section), y = EntryY(Header(), page.Section);
        // The hotspot must fit an 80 by 25 screen before the menu row is indexed with it.
        ASSERT_TRUE(y >= 1 && y <= 25 && x1 >= 1 && x1 <= x2 && x2 <= 80);
        // Only the text between x1 and x2 is searched, so the item must lie inside the clickable
        // span, not merely on the same row.
        EXPECT_NE(RowText(menu[y - 1], x1, x2).find(page.Item), std::string::npos) << RowText(menu[y - 1], x1, x2);
        std::vector<Row> rows = Section(page.Section);
        // The heading is looked for in the page's first row only.
        EXPECT_NE(RowText(rows[0]).find(page.Heading), std::string::npos) << RowText(rows[0]);
    }
    // Entry 1 is the menu itself. A Y of 0 marks an entry with no hotspot.
    EXPECT_EQ(EntryY(Header(), 1), 0) << "no hotspot leads from the menu to itself";
}

TEST_F(Demo, TitleIsDrawnInBlockCharacters)
{
    std::vector<Row> menu = Section(1);
    // Counts 0xDB cells in the first ten menu rows only. The expected sum is 2 * 95 = 190.
    int blocks = 0;
    for (int row = 1; row <= 10; ++row)
        for (const Cell& cell : menu[row - 1].Cells)
            blocks += cell.Character == 0xDB;
    EXPECT_EQ(blocks, 2 * (9 + 16 + 13 + 13 + 16 + 14 + 14)) << "two blocks for each square of T, E, S, S, E, R, A";
}

TEST_F(Demo, GlyphPageShowsEveryCharacterAndPalettePageEveryAttribute)
{
    std::set<uint8_t> characters, attributes;
    for (const Row& row : Section(2))
        for (const Cell& cell : row.Cells)
            characters.insert(cell.Character);
    for (const Row& row : Section(3))
        for (const Cell& cell : row.Cells) {
            // Only cells whose character falls in the ASCII range '0' to 'F' count towards the
            // attributes. Cells with other characters need not cover any attribute.
            if (cell.Character >= '0' && cell.Character <= 'F')
                attributes.insert(cell.Attribute);
        }
    EXPECT_EQ(characters.size(), 256u);
    EXPECT_EQ(attributes.size(), 256u) << "every attribute labels a cell, blinking ones included";
}

TEST_F(Demo, ViewerWalksThroughEveryPageAndBack)
{
    // Keys pressed on each page: End, then Home.
    constexpr uint8_t End = 0x4F, Home = 0x47;
    std::vector<Visit> visits;
    // One visit per page: a click on the first column of its hotspot, then the two keys.
    for (const DemoPage& page : Pages)
        visits.push_back(Visit{EntryX1(Header(), page.Section), EntryY(Header(), page.Section), {End, Home}});
    // VisitPages returns each drawn screen as a (section, top row) pair.
    std::vector<std::pair<int, int>> drawn = VisitPages(Container, visits);
    // The menu is drawn first, from row 1.
    std::vector<std::pair<int, int>> expected = {{1, 1}};
    for (const DemoPage& page : Pages) {
        expected.push_back({page.Section, 1});
        // Only a page longer than one screen is redrawn by End and Home. A shorter page is drawn
        // once.
        if (SectionRows(page.Section) > 25) {
            // For example, a 60-row page gets top row 36 and shows rows 36 to 60.
            expected.push_back({page.Section, SectionRows(page.Section) - 24});  // End shows the last 25 rows
            expected.push_back({page.Section, 1});
        }
        // After each page, the menu is drawn again from its top.
        expected.push_back({1, 1});
    }
    EXPECT_EQ(drawn, expected);
}

// The second demo: one page drawn for iCE colours. The container says so, and the
// viewer sets bright backgrounds while it shows the page and puts blink back.
TEST(IceDemo, ContainerAsksForBrightBackgroundsAndTheViewerSetsThem)
{
    ScratchDirectory directory;
    WriteBytes(directory.Path("viewer"), FakeViewer(9000));
    std::vector<std::string> arguments = {"--viewer", directory.Path("viewer"), "-o", directory.Path("demo-ice")};
    for (const std::string& input : SplitList(DEMO_ICE_INPUTS))
        arguments.push_back(input);
    PackerRun run = RunPacker(arguments);
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    std::vector<uint8_t> container = ReadBytes(directory.Path("demo-ice"));
    // The test requires the packed container to carry a trailer.
    SplitArt trailer = SplitSauce(container);
    ASSERT_TRUE(trailer.Sauce);
    // Flags must equal TrailerBrightBackgrounds exactly, so no other flag bit may be set.
    EXPECT_EQ(trailer.Sauce->Flags, TrailerBrightBackgrounds);
    EXPECT_EQ(trailer.Sauce->Title, "iCE colours");

    std::vector<Row> page = LoadedSection(container, 1);
    // The single page is exactly one screen.
    ASSERT_EQ(page.size(), 25u);
    std::set<int> backgrounds;
    for (const Row& row : page)
        for (const Cell& cell : row.Cells)
            backgrounds.insert(cell.Attribute >> 4);
    EXPECT_EQ(backgrounds.size(), 16u) << "all sixteen backgrounds, bit 7 included";

    Machine machine;
    machine.Container(container);
    // The run is stopped by Esc, and EndedWith checks how it ended.
    machine.Key(100, 0x01);  // Esc quits
    ASSERT_TRUE(EndedWith(machine, machine.Run(), 154));
    // Exactly two changes are expected, in order: switched on (1) while the page shows, then back
    // to 0 as the viewer quits.
    std::vector<LogEntry> settings = machine.Events(Event::BrightBackgrounds);
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].Value, 1u);
    EXPECT_EQ(settings[1].Value, 0u);
}

} // namespace
