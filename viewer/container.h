// The container layout: the viewer's executable, zero bytes up to offset 12000,
// the 228-byte section table, then the rows of 160 bytes from offset 12228.
// Shared by the viewer's loader and the packer's writer; header only, no state.
#pragma once

#include <stdint.h>

constexpr uint32_t HeaderOffset = 12000;  // the viewer's executable must end by here
constexpr uint16_t HeaderBytes = 228;
constexpr uint32_t RowAreaOffset = HeaderOffset + HeaderBytes;  // 12228
constexpr uint16_t RowBytes = 160;
constexpr int EntryCount = 45;            // the table holds 45 entries of 5 bytes
constexpr int EntryBytes = 5;
constexpr int MaxSections = EntryCount - 1;  // the end entry needs the 45th
constexpr uint16_t MaxRows = 333;         // keeps every boundary below offset 65536

// The trailer: 1Ah, then a 128-byte SAUCE record ("SAUCE00" first) that ends the
// file. Its flags byte, bit 0 set, asks for attribute bit 7 as background colours
// 8-15 instead of blink ("iCE colours").
constexpr uint16_t TrailerRecordBytes = 128;
constexpr int TrailerFlagsOffset = 105;
constexpr uint8_t TrailerBrightBackgrounds = 0x01;

constexpr int SectionCountOffset = 2;     // header bytes 0 and 1 are not read
constexpr int FirstEntryOffset = 3;
static_assert(FirstEntryOffset + EntryCount * EntryBytes == HeaderBytes);

// File offset of row r of the row area (counted from 0).
constexpr uint32_t RowOffset(uint32_t row) { return RowAreaOffset + RowBytes * row; }
static_assert(RowOffset(MaxRows) == 65508);

// Fields of entry i (1-based) of a header held exactly as stored.
constexpr int EntryOffset(int entry) { return FirstEntryOffset + EntryBytes * (entry - 1); }
inline uint16_t EntryStartRow(const uint8_t* header, int entry)
{
    return static_cast<uint16_t>(header[EntryOffset(entry)] | static_cast<unsigned>(header[EntryOffset(entry) + 1]) << 8);
}
inline uint8_t EntryX1(const uint8_t* header, int entry) { return header[EntryOffset(entry) + 2]; }
inline uint8_t EntryX2(const uint8_t* header, int entry) { return header[EntryOffset(entry) + 3]; }
inline uint8_t EntryY(const uint8_t* header, int entry) { return header[EntryOffset(entry) + 4]; }
