// The container loader: LineCount outcomes, what lands in which pool row, the
// clearing of rows 1-250, and containers beyond the limits staying in bounds.
#include "tests/harness.h"

#include <string.h>

namespace {

struct Loaded {
    RunResult Result;
    uint32_t Reads;  // row reads of the last load
};

// Runs start-up's container steps, then loads the given sections in turn.
Loaded LoadSections(Machine& machine, std::vector<uint8_t> sections)
{
    Loaded loaded;
    loaded.Result = machine.Run([sections] {
        GetProgramPath(ContainerPath, sizeof ContainerPath);
        AllocateLinePool();
        OpenContainer();
        uint32_t before = 0;
        for (uint8_t section : sections) {
            before = Pc->FileCalls[static_cast<int>(FileOperation::Read)];
            LoadSection(section);
        }
        Pc->FileCalls[static_cast<int>(FileOperation::Read)] -= before; // reads of the last load
    });
    loaded.Reads = machine.Pc().FileCalls[static_cast<int>(FileOperation::Read)];
    return loaded;
}

// The example container: a 9936-byte viewer and one section of 113 rows.
ContainerImage Example()
{
    return ComposeContainer(FakeViewer(9936), {SectionContent{LabelRows(1, 1, 113)}});
}

bool PoolRowIs(const Machine& machine, int poolRow, const Row& expected)
{
    return memcmp(&machine.Pc().Pool[poolRow - 1], &expected, sizeof(Row)) == 0;
}

bool PoolRowIsZero(const Machine& machine, int poolRow)
{
    Row zero{};
    return PoolRowIs(machine, poolRow, zero);
}

// The row area's bytes as rows, with a cut tail.
std::vector<uint8_t> CutAfterRowArea(std::vector<uint8_t> bytes, size_t rowsKept, size_t extraBytes)
{
    bytes.resize(RowOffset(static_cast<uint32_t>(rowsKept)) + extraBytes);
    return bytes;
}

TEST(Loader, ExampleContainer)
{
    Machine machine;
    ContainerImage image = Example();
    std::vector<uint8_t> bytes = SerializeContainer(image);
    ASSERT_EQ(bytes.size(), 30308u + 129u);
    ASSERT_EQ(bytes[HeaderOffset + 1], 0x0E);
    machine.Container(bytes);
    Loaded loaded = LoadSections(machine, {1});
    ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
    EXPECT_EQ(loaded.Reads, 113u);
    EXPECT_EQ(machine.Pc().LineCount, 114);
    EXPECT_EQ(machine.Pc().CurrentSection, 1);
    for (int row = 1; row <= 113; ++row)
        ASSERT_TRUE(PoolRowIs(machine, row, LabelRow(1, row))) << "pool row " << row;
    EXPECT_TRUE(PoolRowIsZero(machine, 114));
}

// Sections whose table and file disagree: each row gives the section's table rows,
// the rows and extra bytes the file really has, and the expected outcome.
struct CutCase {
    const char* Name;
    uint16_t StartRow;      // of section 1
    uint16_t EndRow;        // the end entry
    size_t FileRows;        // full rows in the file (no trailer)
    size_t ExtraBytes;      // bytes of a partial row after them
    uint16_t LineCount;
    int FullRows;           // pool rows that hold whole file rows
};

TEST(Loader, SectionsCutShort)
{
    const CutCase cases[] = {
        {"one-row section", 0, 1, 5, 0, 2, 1},
        {"complete section", 2, 5, 5, 0, 4, 3},
        {"file ends on a row boundary", 0, 10, 6, 0, 8, 6},
        {"file ends inside a row", 0, 10, 6, 50, 9, 6},
        {"section starts at the end", 6, 10, 6, 0, 2, 0},
        {"section starts past the end", 20, 30, 6, 0, 2, 0},
    };
    for (const CutCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        ContainerImage image;
        image.Viewer = FakeViewer(100);
        image.SectionCount = 1;
        image.Entries[0] = SectionEntry{test.StartRow, 0, 0, 0};
        image.Entries[1] = SectionEntry{test.EndRow, 0, 0, 0};
        image.Rows = LabelRows(9, 0, 40);
        image.WithTrailer = false;
        std::vector<uint8_t> bytes = CutAfterRowArea(SerializeContainer(image), test.FileRows, test.ExtraBytes);
        machine.Container(bytes);
        Loaded loaded = LoadSections(machine, {1});
        ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
        EXPECT_EQ(machine.Pc().LineCount, test.LineCount);
        EXPECT_EQ(loaded.Reads, test.LineCount - 1u);
        for (int row = 1; row <= test.FullRows; ++row)
            EXPECT_TRUE(PoolRowIs(machine, row, LabelRow(9, test.StartRow + row - 1))) << "pool row " << row;
        Row partial{};
        memcpy(&partial, &image.Rows[test.FileRows], test.ExtraBytes);
        EXPECT_TRUE(PoolRowIs(machine, test.FullRows + 1, partial)) << "the row after the full ones";
        EXPECT_TRUE(PoolRowIsZero(machine, test.FullRows + 2));
    }
}

TEST(Loader, EndEntryPastTheEndOfTheFileReadsTheTrailer)
{
    Machine machine;
    ContainerImage image = Example();
    image.Entries[1].StartRow = 114;
    std::vector<uint8_t> bytes = SerializeContainer(image);
    machine.Container(bytes);
    Loaded loaded = LoadSections(machine, {1});
    ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
    EXPECT_EQ(machine.Pc().LineCount, 116);
    Row trailer{};
    memcpy(&trailer, &bytes[30308], 129);
    EXPECT_TRUE(PoolRowIs(machine, 114, trailer));
    EXPECT_TRUE(PoolRowIsZero(machine, 115));
}

TEST(Loader, SectionCountZeroStillLoadsTheMenu)
{
    Machine machine;
    ContainerImage image = Example();
    image.SectionCount = 0;
    machine.Container(SerializeContainer(image));
    Loaded loaded = LoadSections(machine, {1});
    ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
    EXPECT_EQ(machine.Pc().LineCount, 114);
}

// Section 1 of 300 rows and section 2 of 33 rows ending at the boundary 333.
ContainerImage LongThenShort()
{
    return ComposeContainer(FakeViewer(), {SectionContent{LabelRows(1, 1, 300)}, SectionContent{LabelRows(2, 1, 33)}});
}

TEST(Loader, BoundaryAtRow333IsMetExactly)
{
    Machine machine;
    ContainerImage image = LongThenShort();
    ASSERT_EQ(image.Entries[2].StartRow, 333);
    ASSERT_EQ(ContainerLimitError(image), "");
    machine.Container(SerializeContainer(image));
    Loaded loaded = LoadSections(machine, {2});
    ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
    EXPECT_EQ(machine.Pc().LineCount, 34);
    EXPECT_EQ(loaded.Reads, 33u);
}

TEST(Loader, ShortSectionAfterLongOneClearsRowsUpTo250Only)
{
    Machine machine;
    machine.Container(SerializeContainer(LongThenShort()));
    Loaded loaded = LoadSections(machine, {1, 2});
    ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
    EXPECT_EQ(machine.Pc().LineCount, 34);
    for (int row = 1; row <= 33; ++row)
        ASSERT_TRUE(PoolRowIs(machine, row, LabelRow(2, row))) << "pool row " << row;
    for (int row = 34; row <= 250; ++row)
        ASSERT_TRUE(PoolRowIsZero(machine, row)) << "pool row " << row;
    for (int row = 251; row <= 300; ++row)
        ASSERT_TRUE(PoolRowIs(machine, row, LabelRow(1, row))) << "pool row " << row;
}

TEST(Loader, LoadingTwiceGivesTheSamePool)
{
    Machine once, twice;
    once.Container(SerializeContainer(LongThenShort()));
    twice.Container(SerializeContainer(LongThenShort()));
    ASSERT_TRUE(EndedWith(once, LoadSections(once, {2}).Result, 0));
    ASSERT_TRUE(EndedWith(twice, LoadSections(twice, {2, 2}).Result, 0));
    EXPECT_EQ(once.Pc().LineCount, twice.Pc().LineCount);
    EXPECT_EQ(memcmp(once.Pc().Pool, twice.Pc().Pool, 250 * sizeof(Row)), 0);
}

// Tables the viewer does not test: the loads must stay inside the header and the
// pool (the pool's end is guarded by the virtual PC's allocator and by the row count).
TEST(Loader, ContainersBeyondTheLimitsStayInBounds)
{
    struct Case {
        const char* Name;
        uint8_t SectionCount;
        uint16_t Start1, End1;
        size_t Rows;
        uint8_t Section;
        uint16_t LineCount;
    };
    const Case cases[] = {
        {"falling boundary reads to the end of the file", 1, 10, 5, 40, 1, 33},
        {"huge StartRow starts past the end", 1, 65535, 65535, 40, 1, 2},
        {"boundary never met stops after pool row 500", 1, 0, 700, 620, 1, 501},
        {"count above 44 is taken as 44", 200, 0, 3, 40, 1, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        Machine machine;
        ContainerImage image;
        image.Viewer = FakeViewer(64);
        image.SectionCount = test.SectionCount;
        image.Entries[0] = SectionEntry{test.Start1, 1, 80, 1};
        image.Entries[1] = SectionEntry{test.End1, 0, 0, 0};
        for (int i = 2; i < EntryCount; ++i)
            image.Entries[i] = SectionEntry{static_cast<uint16_t>(1000 + i), 1, 80, 1};
        for (size_t i = 0; i < test.Rows; ++i)
            image.Rows.push_back(LabelRow(1, static_cast<int>(i % 1000)));
        machine.Container(SerializeContainer(image));
        Loaded loaded = LoadSections(machine, {test.Section});
        ASSERT_TRUE(EndedWith(machine, loaded.Result, 0));
        EXPECT_EQ(machine.Pc().LineCount, test.LineCount);
    }
}

} // namespace
