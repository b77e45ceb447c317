// SAUCE records of art files: finding the 128-byte record and its comment block
// at the end of a file and splitting them from the art, and writing them (for
// fixtures and the demo). The container's own trailer is laid out by the writer.
#pragma once

#include <optional>
#include <stdint.h>
#include <string>
#include <vector>

constexpr size_t SauceRecordBytes = 128;
constexpr size_t SauceCommentBytes = 64;   // one line of the "COMNT" block
constexpr uint8_t EndOfText = 0x1A;        // ends text and ANSI; precedes the SAUCE block

// Data types and file types the packer acts on.
constexpr uint8_t SauceCharacter = 1;      // file types: 0 ASCII, 1 ANSi, 2 ANSiMation
constexpr uint8_t SauceBinaryText = 5;     // the file type is the width in pairs of columns
constexpr uint8_t SauceFileAscii = 0;
constexpr uint8_t SauceFileAnsi = 1;
constexpr uint8_t SauceFileAnsiMation = 2;
constexpr uint8_t SauceNonBlink = 0x01;    // flags bit 0: bit 7 is a bright background (iCE colours)

struct SauceRecord {
    std::string Title;     // up to 35 characters, padding removed
    std::string Author;    // up to 20
    std::string Group;     // up to 20
    std::string Date;      // CCYYMMDD as stored
    uint32_t FileSize = 0;
    uint8_t DataType = 0;
    uint8_t FileType = 0;
    uint16_t Info[4] = {}; // TInfo1-4
    uint8_t Flags = 0;
    std::vector<std::string> Comments;  // the lines of the comment block, padding removed
};

// A file taken apart: the art bytes (before the 1Ah that precedes the SAUCE block,
// or before the block itself when that byte is missing) and the record, if any.
struct SplitArt {
    std::vector<uint8_t> Content;
    std::optional<SauceRecord> Sauce;
};

// A file without a record is all content, its bytes untouched.
SplitArt SplitSauce(const std::vector<uint8_t>& file);

// Appends 1Ah (when asked), the comment block (when the record has comments) and
// the record to file; FileSize is set to the file's size before the append.
void AppendSauce(std::vector<uint8_t>& file, const SauceRecord& record, bool withEndOfText = true);
