// The container writer: lays out a viewer executable, the zero padding up to
// offset 12000, the section table, the rows and the trailer (1Ah + SAUCE record).
// Host code, used by the packer and by the tests to build fixtures.
#pragma once

#include <array>
#include <stdint.h>
#include <string>
#include <vector>

#include "console/cells.h"
#include "viewer/container.h"

struct SectionEntry {
    uint16_t StartRow;
    uint8_t X1;
    uint8_t X2;
    uint8_t Y;
};

// The SAUCE record's texts and date; the writer fills in the rest.
struct SauceFields {
    std::string Title;   // up to 35 characters
    std::string Author;  // up to 20
    std::string Group;   // up to 20
    std::string Date;    // CCYYMMDD
    uint8_t Flags = 0;   // TrailerBrightBackgrounds: the viewer shows bit 7 as bright backgrounds
};

// Everything a container holds, exactly as it is stored.
struct ContainerImage {
    std::vector<uint8_t> Viewer;                    // at most 12000 bytes
    std::array<uint8_t, 2> HeaderLead{0x00, 0x0E};  // header bytes 0-1, not read by the viewer
    uint8_t SectionCount = 0;
    std::array<SectionEntry, EntryCount> Entries{};
    std::vector<Row> Rows;
    bool WithTrailer = true;
    SauceFields Sauce;
};

// A section as the packer sees it: its rows and the menu hotspot that opens it.
struct SectionContent {
    std::vector<Row> Rows;
    uint8_t X1 = 0;
    uint8_t X2 = 0;
    uint8_t Y = 0;
};

// Places the sections one after another: entry i starts section i, entry n + 1 is
// the end entry. Does not check the limits; see ContainerLimitError.
ContainerImage ComposeContainer(std::vector<uint8_t> viewer, const std::vector<SectionContent>& sections);

// What is wrong with an image against the container's limits (viewer size, 44
// sections, 333 rows, rising boundaries), or an empty string.
std::string ContainerLimitError(const ContainerImage& image);

// The 228 header bytes.
std::array<uint8_t, HeaderBytes> SerializeHeader(const ContainerImage& image);
// The 128-byte SAUCE record for a container whose bytes before the 1Ah number fileSize.
std::array<uint8_t, 128> SerializeSauce(const SauceFields& fields, uint32_t fileSize);
// The whole file.
std::vector<uint8_t> SerializeContainer(const ContainerImage& image);

// A row of text in one attribute, padded with blanks (handy for fixtures and menus).
Row TextRow(const std::string& text, uint8_t attribute = 0x07);
