// Art files turned into 80-column rows: ANSI (ansi.cpp), BIN and plain CP437 text
// (art.cpp), with the SAUCE record of each file. The readers of bytes never fail;
// LoadArtFile and ConvertArt name the file in every error and warning.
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

// What the ANSI reader noticed besides the rows.
struct AnsiNotes {
    bool ColoursApproximated = false;  // a colour was shown as the nearest PC colour
    bool BlinkUsed = false;            // a cell was written with SGR 5 in effect
    int FirstLongLine = 0;             // the first line (counted from 1) that runs past column 80, or 0
    int LongLineColumns = 0;           // how many columns that line runs to
};

// CP437 text with the ANSI.SYS escape sequences (SGR 0/1/5/7/30-37/40-47, cursor
// moves A/B/C/D/H/f, save and restore s/u, erase J/K), CR, LF and tab, wrapping
// at column 80; the text ends at 1Ah. ESC[2J clears to the current attribute.
// Later colour sequences are read as the nearest PC colours: SGR 90-97 and
// 100-107, 38/48 with 5;N (256 colours) or 2;R;G;B (24-bit), also with colons,
// and ESC[0;R;G;Bt (background) and ESC[1;R;G;Bt (foreground). A foreground is
// the nearest of the 16 colours; a background the nearest of 8, or of 16 when
// brightBackgrounds says attribute bit 7 will show background colours 8-15.
// Other sequences are skipped. A sequence's parameters past the sixteenth are
// dropped, and a number stops at 9999. The rows run to the last one that anything
// was written to.
std::vector<Row> ReadAnsi(const std::vector<uint8_t>& bytes, bool brightBackgrounds, AnsiNotes& notes);
// The same for a display that blinks, noting nothing.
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
    ArtFormat Format = ArtFormat::Text;
    std::vector<uint8_t> Content;       // the art's bytes, without the SAUCE block
    std::optional<SauceRecord> Sauce;
    bool AsksForIce = false;            // its SAUCE asks for iCE colours (bit 7 a bright background)
    std::vector<Row> Rows;              // set by ConvertArt
    bool UsesBlink = false;             // it has cells whose bit 7 is meant to blink
    std::vector<std::string> Warnings;  // each names the file
};

// What a file's first bytes say it is when it is plainly not text art ("a PNG
// image", ...), or null.
const char* BinarySignature(const std::vector<uint8_t>& bytes);

// Reads and splits one file and refuses what cannot be packed. Throws PackError
// when the file cannot be read, is plainly not text art (a known binary signature;
// text or ANSI with more than one byte in 12 a control code other than tab, LF, CR,
// ESC and 1Ah, at least 16 of them) or is not 80 columns wide.
Art LoadArtFile(const std::string& path);
// The same on the bytes of a file named path, already read.
Art LoadArt(const std::string& path, const std::vector<uint8_t>& bytes);
// Sets the rows for a display that shows attribute bit 7 as a bright background
// (brightBackgrounds) or as blink, with the warnings: colours approximated, lines
// of an ANSI without a SAUCE width that run past column 80, a BIN of no whole
// rows. Throws PackError when the file shows nothing.
void ConvertArt(Art& art, bool brightBackgrounds);
// Both, for the display the file asks for.
Art ReadArtFile(const std::string& path);
// Both, on the bytes of a file named path, already read.
Art ReadArt(const std::string& path, const std::vector<uint8_t>& bytes);

// The whole content of a file; throws PackError naming it.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
