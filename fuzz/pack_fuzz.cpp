// The whole packer on one input file, as the menu, as a section behind a hotspot
// the input chooses, or behind an auto menu, with --ice or --blink or neither.
// The promises: an error names the file or the option at fault; a container is
// laid out exactly (the viewer, padding to 12000, a table whose sections rise to
// the last row, 333 rows at most, hotspots on the menu, the art's rows converted
// for the display asked for where its section says, the trailer saying which).
#include "fuzz/fuzz.h"

#include <string.h>

#include "tools/pack/packer.h"

static const char* const Names[] = {"art.ans", "art.bin", "art.txt", "art"};

FUZZ_CHECKING static bool RowsAt(const std::vector<uint8_t>& container, uint32_t firstRow, const std::vector<Row>& rows)
{
    size_t at = RowOffset(firstRow);
    return at + rows.size() * sizeof(Row) <= container.size() &&
           memcmp(&container[at], rows.data(), rows.size() * sizeof(Row)) == 0;
}

// The container's layout, exactly.
FUZZ_CHECKING static void CheckContainer(const std::vector<uint8_t>& container, const std::vector<uint8_t>& viewer,
                                         int inputs, bool autoMenu, const Art& art)
{
    FUZZ_CHECK(container.size() > RowAreaOffset + 129, "a container of %zu bytes", container.size());
    size_t rows = (container.size() - RowAreaOffset - 129) / sizeof(Row);
    FUZZ_CHECK(container.size() == RowAreaOffset + rows * sizeof(Row) + 129 && rows <= MaxRows, "%zu bytes", container.size());
    FUZZ_CHECK(memcmp(container.data(), viewer.data(), viewer.size()) == 0, "the viewer is not in front");
    for (size_t i = viewer.size(); i < HeaderOffset; ++i)
        FUZZ_CHECK(container[i] == 0, "byte %zu before the table is not zero", i);
    FUZZ_CHECK(container[RowAreaOffset + rows * sizeof(Row)] == 0x1A &&
                   memcmp(&container[container.size() - 128], "SAUCE00", 7) == 0,
               "no trailer");

    const uint8_t* header = &container[HeaderOffset];
    int sections = header[SectionCountOffset];
    FUZZ_CHECK(sections == inputs + (autoMenu ? 1 : 0), "%d sections", sections);
    FUZZ_CHECK(EntryStartRow(header, 1) == 0 && EntryStartRow(header, sections + 1) == rows, "the table does not span the rows");
    uint16_t menuRows = EntryStartRow(header, 2);
    for (int entry = 1; entry <= sections; ++entry) {
        FUZZ_CHECK(EntryStartRow(header, entry) < EntryStartRow(header, entry + 1), "section %d has no rows", entry);
        if (EntryY(header, entry) != 0)
            FUZZ_CHECK(EntryX1(header, entry) >= 1 && EntryX1(header, entry) <= EntryX2(header, entry) &&
                           EntryX2(header, entry) <= ScreenColumns && EntryY(header, entry) <= menuRows,
                       "the hotspot of section %d lies outside the menu", entry);
    }
    if (autoMenu) {
        for (int entry = 2; entry <= sections; ++entry)
            FUZZ_CHECK(EntryY(header, entry) != 0, "the auto menu left section %d without a hotspot", entry);
    }
    for (int entry = autoMenu ? 2 : 1; entry <= sections; ++entry)
        FUZZ_CHECK(RowsAt(container, EntryStartRow(header, entry), art.Rows), "section %d does not hold the art", entry);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint8_t mode = input.Byte();  // bits 0-1: menu alone, menu and section, auto menu, auto menu of two; 2 --ice; 3 --blink
    std::string name = Names[input.Byte() % 4];
    HotspotOption hotspot;
    hotspot.Section = input.Byte() % 4;
    hotspot.X1 = input.Byte();
    hotspot.X2 = input.Byte();
    hotspot.Y = input.Word() % 400;
    hotspot.Text = std::to_string(hotspot.Section) + ":" + std::to_string(hotspot.X1) + "-" +
                   std::to_string(hotspot.X2) + "@" + std::to_string(hotspot.Y);
    std::vector<uint8_t> bytes = input.Rest();

    Art art;
    try {
        art = LoadArt(name, bytes);
    } catch (const PackError&) {
        return 0;  // the art harness checks these
    }
    PackOptions options;
    options.Output = "out";
    options.Date = "20260101";
    options.AutoMenu = (mode & 3) >= 2;
    options.Ice = mode & 4;
    options.Blink = mode & 8;
    std::vector<Art> arts = {art};
    if ((mode & 3) == 1 || (mode & 3) == 3)
        arts.push_back(art);
    for (const Art& each : arts)
        options.Inputs.push_back(each.Path);
    if ((mode & 3) == 1)
        options.Hotspots.push_back(hotspot);
    std::vector<uint8_t> viewer(300, 0x4D);

    PackResult packed;
    try {
        packed = PackArts(options, viewer, arts);
    } catch (const PackError& error) {
        std::string message = error.what();
        FUZZ_CHECK(message.find(name) != std::string::npos || message.rfind("--hotspot " + hotspot.Text + ": ", 0) == 0,
                   "an error naming neither the file nor the option: %s", error.what());
        return 0;
    }
    // The art as the container must hold it: for the display the options and the art ask for.
    bool bright = options.Ice || (art.AsksForIce && !options.Blink);
    ConvertArt(art, bright);
    CheckContainer(packed.Bytes, viewer, static_cast<int>(arts.size()), options.AutoMenu, art);
    FUZZ_CHECK(((packed.Bytes[packed.Bytes.size() - 128 + TrailerFlagsOffset] & TrailerBrightBackgrounds) != 0) == bright,
               "the trailer does not say how bit 7 is to be shown");
    return 0;
}
