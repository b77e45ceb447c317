// Art files turned into 80-column rows: ANSI (ansi.cpp), BIN and plain CP437 text
// (art.cpp), with the SAUCE record of each file. The readers of bytes never fail;
// ReadArtFile names the file in every error it throws.
#pragma once

#include <optional>
#include <stdexcept>
#include <stdint.h>
#include <string>
#include <vector>

#include "console/cells.h"
#include "tools/pack/sauce.h"

// An error that ends the packer: the message names the file or option at fault.
struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint8_t PlainAttribute = 0x07;  // light grey on black

// CP437 text with the ANSI.SYS escape sequences (SGR 0/1/5/7/30-37/40-47, cursor
// moves A/B/C/D/H/f, save and restore s/u, erase J/K), CR, LF and tab, wrapping
// at column 80; the text ends at 1Ah. Other sequences are skipped. A sequence's
// parameters past the sixteenth are dropped, and a number stops at 9999. The rows run
// to the last one that anything was written to.
std::vector<Row> ReadAnsi(const std::vector<uint8_t>& bytes);

// Plain CP437 text in attribute 07h: CR LF, LF and CR each end a line, tabs stop
// every 8 columns, a line longer than 80 characters goes on in the next row, the
// text ends at 1Ah.
std::vector<Row> ReadText(const std::vector<uint8_t>& bytes);

// Raw cells, character then attribute, 160 bytes a row; a short last row is
// completed with zero bytes.
std::vector<Row> ReadBin(const std::vector<uint8_t>& bytes);

enum class ArtFormat { Bin, Ansi, Text };

// The format of a file: by its extension (.bin; .ans; .asc, .txt, .nfo, .diz),
// else by its SAUCE data type and file type, else ANSI when it holds an escape
// sequence and plain text otherwise.
ArtFormat FormatOf(const std::string& path, const SplitArt& art);

struct Art {
    std::string Path;
    std::vector<Row> Rows;
    std::optional<SauceRecord> Sauce;
    std::vector<std::string> Warnings;  // each names the file
};

// Reads, splits and converts one file. Throws PackError when the file cannot be
// read, is not 80 columns wide or shows nothing.
Art ReadArtFile(const std::string& path);

// The whole content of a file; throws PackError naming it.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
