// The container writer; see container_writer.h.
#include "tools/pack/container_writer.h"

#include <string.h>

// Start rows are the running total of the rows before each section: sections of 25, 10 and 40 rows
// get starts 0, 25 and 35, and the end entry gets 75. The count is stored in one byte, as the
// header holds it.
ContainerImage ComposeContainer(std::vector<uint8_t> viewer, const std::vector<SectionContent>& sections)
{
    ContainerImage image;
    image.Viewer = std::move(viewer);
    image.SectionCount = static_cast<uint8_t>(sections.size());
    uint32_t start = 0;
    size_t entry = 0;
    for (const SectionContent& section : sections) {
        // The guard keeps the table's last slot free for the end entry; a section beyond it still
        // adds its rows but gets no entry.
        if (entry + 1 < image.Entries.size())
            image.Entries[entry] = SectionEntry{static_cast<uint16_t>(start), section.X1, section.X2, section.Y};
        image.Rows.insert(image.Rows.end(), section.Rows.begin(), section.Rows.end());
        start += static_cast<uint32_t>(section.Rows.size());
        ++entry;
    }
    if (entry < image.Entries.size())
        image.Entries[entry] = SectionEntry{static_cast<uint16_t>(start), 0, 0, 0};
    return image;
}

// Checks run in order and the first failure is the answer, so a viewer that is too large hides
// every later problem.
std::string ContainerLimitError(const ContainerImage& image)
{
    if (image.Viewer.size() > HeaderOffset)
        return "the viewer is " + std::to_string(image.Viewer.size()) + " bytes; a container leaves " +
               std::to_string(HeaderOffset) + " for it";
    if (image.SectionCount > MaxSections)
        return std::to_string(image.SectionCount) + " sections; a container holds at most " + std::to_string(MaxSections);
    if (image.Rows.size() > MaxRows)
        return std::to_string(image.Rows.size()) + " rows; a container holds at most " + std::to_string(MaxRows);
    // With no sections, the end entry sits in slot 0 and slot 1 is zero, so the check below
    // reports section 1 as having no rows.
    int last = image.SectionCount < 1 ? 1 : image.SectionCount;
    for (int i = 0; i < last; ++i) {
        // Start rows must rise strictly: starts of 0, 25 and 25 mean section 2 has no rows.
        if (image.Entries[i + 1].StartRow <= image.Entries[i].StartRow)
            return "section " + std::to_string(i + 1) + " has no rows";
    }
    if (image.Entries[last].StartRow > image.Rows.size())
        return "the section table points past the last row";
    return "";
}

std::array<uint8_t, HeaderBytes> SerializeHeader(const ContainerImage& image)
{
    std::array<uint8_t, HeaderBytes> header{};
    header[0] = image.HeaderLead[0];
    header[1] = image.HeaderLead[1];
    header[SectionCountOffset] = image.SectionCount;
    for (int i = 1; i <= EntryCount; ++i) {
        const SectionEntry& entry = image.Entries[i - 1];
        uint8_t* field = &header[EntryOffset(i)];
        // Start rows are stored low byte first. Entries count from 1 for EntryOffset, and all
        // EntryCount slots are written, unused ones as zeros.
        field[0] = static_cast<uint8_t>(entry.StartRow);
        field[1] = static_cast<uint8_t>(entry.StartRow >> 8);
        field[2] = entry.X1;
        field[3] = entry.X2;
        field[4] = entry.Y;
    }
    return header;
}

static void PutText(uint8_t* field, size_t width, const std::string& text, char pad)
{
    // The field is filled with pad first, and the text is copied over it cut to width: a
    // 40-character title keeps its first 35.
    memset(field, pad, width);
    memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// SAUCE 00: "SAUCE" "00", title 35, author 20, group 20, date 8, file size 4,
// data type 1, file type 1, four info fields 2 each, comments 1, flags 1, info string 22.
std::array<uint8_t, 128> SerializeSauce(const SauceFields& fields, uint32_t fileSize)
{
    std::array<uint8_t, 128> record{};
    memcpy(&record[0], "SAUCE00", 7);
    PutText(&record[7], 35, fields.Title, ' ');
    PutText(&record[42], 20, fields.Author, ' ');
    PutText(&record[62], 20, fields.Group, ' ');
    PutText(&record[82], 8, fields.Date, ' ');
    for (int i = 0; i < 4; ++i)
        record[90 + i] = static_cast<uint8_t>(fileSize >> (8 * i));
    record[94] = 8;  // data type: executable
    record[95] = 0;  // file type
    record[TrailerFlagsOffset] = fields.Flags;
    return record;
}

std::vector<uint8_t> SerializeContainer(const ContainerImage& image)
{
    std::vector<uint8_t> bytes = image.Viewer;
    // Padding puts the header at HeaderOffset however short the viewer is. A longer viewer is
    // copied whole; ContainerLimitError is the check that reports it.
    if (bytes.size() < HeaderOffset)
        bytes.resize(HeaderOffset, 0);
    std::array<uint8_t, HeaderBytes> header = SerializeHeader(image);
    bytes.insert(bytes.end(), header.begin(), header.end());
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(image.Rows.data());
    bytes.insert(bytes.end(), rows, rows + image.Rows.size() * sizeof(Row));
    if (image.WithTrailer) {
        // The size is taken before the 1Ah is added, so the SAUCE file size counts the viewer,
        // padding, header and rows only.
        uint32_t size = static_cast<uint32_t>(bytes.size());
        bytes.push_back(0x1A);
        std::array<uint8_t, 128> sauce = SerializeSauce(image.Sauce, size);
        bytes.insert(bytes.end(), sauce.begin(), sauce.end());
    }
    return bytes;
}

Row TextRow(const std::string& text, uint8_t attribute)
{
    Row row;
    for (int column = 0; column < ScreenColumns; ++column) {
        // Text past column 80 is dropped, and each byte is stored as it is, as a CP437 character.
        uint8_t character = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[column]) : ' ';
        row.Cells[column] = Cell{character, attribute};
    }
    return row;
}
