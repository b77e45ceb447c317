// Round trips: containers packed by tessera-pack read back through the viewer's
// own loader on the virtual PC (header, rows of every section, SAUCE trailer),
// the example container byte for byte, and an auto menu clicked through.
#include "tools/pack/tests/support.h"

#include "tests/harness.h"
#include "tools/pack/packer.h"

namespace {

// A fixed date passed with --date, so packed bytes can be compared exactly with a container built
// in memory.
constexpr char Date[] = "20260101";

// Packs into "out" with the directory's viewer and the fixed date, putting the caller's arguments
// after these options. Failures are EXPECTs, so the caller still receives whatever bytes were
// read.
std::vector<uint8_t> Pack(const ScratchDirectory& directory, std::vector<std::string> arguments)
{
    std::vector<std::string> all = {"--viewer", directory.Path("viewer"), "--date", Date, "-o", directory.Path("out")};
    all.insert(all.end(), arguments.begin(), arguments.end());
    PackerRun run = RunPacker(all);
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    return ReadBytes(directory.Path("out"));
}

// Compares row counts, then every cell over ScreenColumns columns. It reports the first mismatch
// with its 1-based row and column and both character/attribute pairs. An ASSERT here returns from
// this helper only, not from the calling test.
void ExpectRows(const std::vector<Row>& got, const std::vector<Row>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t row = 0; row < got.size(); ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const Cell& a = got[row].Cells[column];
            const Cell& b = want[row].Cells[column];
            ASSERT_TRUE(a.Character == b.Character && a.Attribute == b.Attribute)
                << "row " << row + 1 << " column " << column + 1 << ": got " << int(a.Character) << "/" << int(a.Attribute)
                << ", expected " << int(b.Character) << "/" << int(b.Attribute);
        }
    }
}

// The example container: a 9936-byte viewer and one section of 113 rows.
TEST(RoundTrip, ExampleContainerIsByteIdenticalToOneBuiltByHand)
{
    ScratchDirectory directory;
    WriteBytes(directory.Path("viewer"), FakeViewer(9936));
    WriteBytes(directory.Path("document.bin"), BinBytes(LabelRows(1, 1, 113)));
    std::vector<uint8_t> packed = Pack(directory, {directory.Path("document.bin")});

    // The expected bytes come from ComposeContainer and SerializeContainer, using the same viewer
    // and rows. Only the date must be set to match the packer's.
    ContainerImage image = ComposeContainer(FakeViewer(9936), {SectionContent{LabelRows(1, 1, 113)}});
    image.Sauce.Date = Date;
    EXPECT_EQ(packed, SerializeContainer(image));

    // And what the layout says of it, independently of the writer.
    ASSERT_EQ(packed.size(), 30308u + 129u);
    const uint8_t lead[] = {0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71, 0x00, 0x00, 0x00, 0x00};
    // The first 13 header bytes are compared literally, and everything after them up to the row
    // area must be zero.
    EXPECT_TRUE(std::equal(std::begin(lead), std::end(lead), packed.begin() + HeaderOffset));
    EXPECT_TRUE(std::all_of(packed.begin() + HeaderOffset + 13, packed.begin() + RowAreaOffset, [](uint8_t b) { return b == 0; }))
        << "the 215 bytes after entry 2";
    // Between the end of the 9936-byte viewer and the header, the bytes are zero padding.
    EXPECT_TRUE(std::all_of(packed.begin() + 9936, packed.begin() + HeaderOffset, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(packed[30308], 0x1A);
    SplitArt trailer = SplitSauce(packed);
    ASSERT_TRUE(trailer.Sauce);
    EXPECT_EQ(trailer.Content.size(), 30308u);
    // FileSize counts only the content before the end-of-file byte.
    EXPECT_EQ(trailer.Sauce->FileSize, 30308u);
    // The same DataType and FileType are expected in every packed trailer, as the trailer test
    // below also checks.
    EXPECT_EQ(trailer.Sauce->DataType, 8);
    EXPECT_EQ(trailer.Sauce->FileType, 0);
    EXPECT_EQ(trailer.Sauce->Date, Date);

    std::vector<Row> loaded = LoadedSection(packed, 1);
    // All 113 rows come back, so the loader does not cut a section at one screen.
    ASSERT_EQ(loaded.size(), 113u);
    ExpectRows(loaded, LabelRows(1, 1, 113));
}

// A menu in ANSI, a BIN page and a text page, with hotspots and SAUCE.
struct Document {
    // Rows each input should load to, compared against what the loader reads back.
    std::vector<Row> Menu, Page, Notes;
};

// Writes menu.ans, page.bin and notes.txt into the directory and returns their expected rows.
// menuSauce adds a SAUCE record to the menu file only.
Document WriteDocument(const ScratchDirectory& directory, bool menuSauce)
{
    Document document;
    std::vector<uint8_t> menu = Bytes("\x1b[0;1;33mMenu\x1b[0m\r\n\r\n  \x1b[44mPage\x1b[0m\r\n  Notes");
    if (menuSauce) {
        SauceRecord sauce;
        sauce.Title = "A small document";
        sauce.Author = "Someone";
        sauce.Group = "Some group";
        sauce.DataType = SauceCharacter;
        sauce.FileType = SauceFileAnsi;
        // For an ANSI file, SAUCE's first info field is the width in columns.
        sauce.Info[0] = 80;
        menu = WithSauce(menu, sauce);
    }
    WriteBytes(directory.Path("menu.ans"), menu);
    document.Menu = {TextRow("Menu"), TextRow(""), TextRow("  Page"), TextRow("  Notes")};
    // Columns are 1-based and cells 0-based, hence column - 1. Bold yellow on "Menu" gives 0x0E,
    // and the blue background behind "Page" in columns 3 to 6 gives 0x17.
    for (int column = 1; column <= 4; ++column)
        document.Menu[0].Cells[column - 1].Attribute = 0x0E;
    for (int column = 3; column <= 6; ++column)
        document.Menu[2].Cells[column - 1].Attribute = 0x17;

    document.Page = LabelRows(2, 1, 40);
    SauceRecord bin;
    bin.DataType = SauceBinaryText;
    // For BinaryText, SAUCE's file type holds half the width, so 40 means 80 columns.
    bin.FileType = 40;
    WriteBytes(directory.Path("page.bin"), WithSauce(BinBytes(document.Page), bin));

    std::string notes;
    // Thirty CR LF lines, more than one screen. The expected rows hold the text without line ends.
    for (int line = 1; line <= 30; ++line) {
        notes += "note " + std::to_string(line) + "\r\n";
        document.Notes.push_back(TextRow("note " + std::to_string(line)));
    }
    WriteBytes(directory.Path("notes.txt"), Bytes(notes));
    return document;
}

TEST(RoundTrip, SectionsAndHotspotsReadBackThroughTheLoader)
{
    ScratchDirectory directory;
    WriteBytes(directory.Path("viewer"), FakeViewer(4000));
    Document document = WriteDocument(directory, true);
    // "2:3-6@3" gives entry 2 columns 3 to 6 on row 3, as the entry table below confirms. That
    // span covers "Page", and 3-7 on row 4 covers "Notes".
    std::vector<uint8_t> packed = Pack(directory, {"--hotspot", "2:3-6@3", "--hotspot", "3:3-7@4", directory.Path("menu.ans"),
                                                   directory.Path("page.bin"), directory.Path("notes.txt")});
    const uint8_t* header = &packed[HeaderOffset];
    EXPECT_EQ(header[SectionCountOffset], 3);
    struct EntryCase {
        int Entry;
        uint16_t StartRow;
        uint8_t X1, X2, Y;
    };
    // Start rows follow the row counts: the 4 menu rows are 0-3, the 40 page rows 4-43, and the 30
    // notes 44-73. So entry 4 holds the end, 74, while entries past it, such as 5 and 45, stay all
    // zero.
    const EntryCase entries[] = {{1, 0, 0, 0, 0}, {2, 4, 3, 6, 3}, {3, 44, 3, 7, 4}, {4, 74, 0, 0, 0}, {5, 0, 0, 0, 0}, {45, 0, 0, 0, 0}};
    for (const EntryCase& entry : entries) {
        SCOPED_TRACE(entry.Entry);
        EXPECT_EQ(EntryStartRow(header, entry.Entry), entry.StartRow);
        EXPECT_EQ(EntryX1(header, entry.Entry), entry.X1);
        EXPECT_EQ(EntryX2(header, entry.Entry), entry.X2);
        EXPECT_EQ(EntryY(header, entry.Entry), entry.Y);
    }
    ExpectRows(LoadedSection(packed, 1), document.Menu);
    ExpectRows(LoadedSection(packed, 2), document.Page);
    ExpectRows(LoadedSection(packed, 3), document.Notes);
    // The file ends right after row 74's offset plus the 129-byte trailer.
    EXPECT_EQ(packed.size(), RowOffset(74) + 129);
}

// Each case packs the menu alone and checks which title, author and group reach the trailer.
struct TrailerCase {
    const char* Name;
    bool MenuSauce;
    std::vector<std::string> Options;
    const char* Title;
    const char* Author;
    const char* Group;
};

// Options override the menu's SAUCE field by field. With neither, the fields are empty.
TEST(RoundTrip, TrailerTakesTheMenusSauceUnlessTold)
{
    const TrailerCase cases[] = {
        {"from the menu's SAUCE", true, {}, "A small document", "Someone", "Some group"},
        {"a menu without SAUCE leaves them empty", false, {}, "", "", ""},
        {"options win", true, {"--title", "Told", "--author", "Me", "--group", "Us"}, "Told", "Me", "Us"},
        {"one option, the others from the menu", true, {"--author", "Me"}, "A small document", "Me", "Some group"},
    };
    for (const TrailerCase& test : cases) {
        SCOPED_TRACE(test.Name);
        ScratchDirectory directory;
        WriteBytes(directory.Path("viewer"), FakeViewer(100));
        WriteDocument(directory, test.MenuSauce);
        std::vector<std::string> arguments = test.Options;
        arguments.push_back(directory.Path("menu.ans"));
        std::vector<uint8_t> packed = Pack(directory, arguments);
        SplitArt trailer = SplitSauce(packed);
        ASSERT_TRUE(trailer.Sauce);
        EXPECT_EQ(trailer.Sauce->Title, test.Title);
        EXPECT_EQ(trailer.Sauce->Author, test.Author);
        EXPECT_EQ(trailer.Sauce->Group, test.Group);
        EXPECT_EQ(trailer.Sauce->Date, Date);
        EXPECT_EQ(trailer.Sauce->DataType, 8);
        EXPECT_EQ(trailer.Sauce->FileType, 0);
        // Only the 4-row menu is packed, so the content ends at row 4's offset.
        EXPECT_EQ(trailer.Sauce->FileSize, RowOffset(4));
        EXPECT_EQ(trailer.Content.size(), RowOffset(4));
        // No comment lines are carried over, even when the other fields come from the menu's
        // SAUCE.
        EXPECT_TRUE(trailer.Sauce->Comments.empty());
    }
}

TEST(RoundTrip, DateIsTodayUnlessGiven)
{
    ScratchDirectory directory;
    WriteBytes(directory.Path("viewer"), FakeViewer(100));
    WriteDocument(directory, true);
    // Without --date, the date comes from the clock. Reading Today before and after the run
    // accepts a run that crosses midnight.
    std::string before = Today();
    PackerRun run = RunPacker({"--viewer", directory.Path("viewer"), "-o", directory.Path("out"), directory.Path("menu.ans")});
    std::string after = Today();
    ASSERT_EQ(run.Status, 0) << run.Errors;
    SplitArt trailer = SplitSauce(ReadBytes(directory.Path("out")));
    ASSERT_TRUE(trailer.Sauce);
    EXPECT_TRUE(trailer.Sauce->Date == before || trailer.Sauce->Date == after) << trailer.Sauce->Date;
    // Today yields eight characters, the same form as Date.
    EXPECT_EQ(before.size(), 8u);
}

TEST(RoundTrip, AutoMenuListsTheSectionsAndOpensEach)
{
    ScratchDirectory directory;
    WriteBytes(directory.Path("viewer"), FakeViewer(100));
    SauceRecord titled;
    titled.Title = "The first page";
    // The first file's SAUCE title becomes its menu label. The second file has no SAUCE and is
    // listed by file name.
    WriteBytes(directory.Path("first.txt"), WithSauce(Bytes("one\r\n"), titled));
    WriteBytes(directory.Path("second.bin"), BinBytes(LabelRows(3, 1, 30)));
    std::vector<uint8_t> packed = Pack(directory, {"--title", "My pages", "--auto-menu", directory.Path("first.txt"),
                                                   directory.Path("second.bin")});
    std::vector<Row> menu = LoadedSection(packed, 1);
    // Seven rows: title on row 2, entries on rows 4 and 5, and "Click" on row 7. The vector is
    // 0-based.
    ASSERT_EQ(menu.size(), 7u);
    EXPECT_EQ(RowText(menu[1], 3, 10), "My pages");
    EXPECT_EQ(menu[1].Cells[2].Attribute, 0x0F);
    EXPECT_EQ(RowText(menu[3], 1, 20), "  The first page    ");
    EXPECT_EQ(RowText(menu[4], 1, 15), "  second.bin   ");
    EXPECT_EQ(RowText(menu[6], 3, 7), "Click");
    const uint8_t* header = &packed[HeaderOffset];
    EXPECT_EQ(header[SectionCountOffset], 3);
    // Hotspots start at column 3 and end on the label's last character: 3 + 14 - 1 = 16 for "The
    // first page" and 3 + 10 - 1 = 12 for "second.bin".
    EXPECT_EQ(EntryX1(header, 2), 3);
    EXPECT_EQ(EntryX2(header, 2), 16);
    // The clicks below on rows 4 and 5 open sections 2 and 3, matching these rows.
    EXPECT_EQ(EntryY(header, 2), AutoMenuFirstRow);
    EXPECT_EQ(EntryX2(header, 3), 12);
    EXPECT_EQ(EntryY(header, 3), AutoMenuFirstRow + 1);
    EXPECT_EQ(EntryY(header, 1), 0) << "the menu has no hotspot to itself";

    // Clicking the first and the last character of each line opens its section.
    std::vector<std::pair<int, int>> drawn = VisitPages(packed, {{3, 4, {}}, {16, 4, {}}, {3, 5, {}}, {12, 5, {}}, {13, 5, {}}});
    std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {1, 1}, {2, 1}, {1, 1}, {3, 1}, {1, 1}, {3, 1}, {1, 1}};
    EXPECT_EQ(drawn, expected) << "column 13 lies past the last line's hotspot";
}

} // namespace
