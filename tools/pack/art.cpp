// The BIN and text readers, the choice of format, and the reading of an art file
// with the checks that name it: readable, text art at all, 80 columns wide, not
// empty; warnings for what will not look as drawn.
#include "tools/pack/art.h"

#include "tools/pack/container_writer.h"
#include "tools/pack/targets.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each byte reaches tolower through unsigned char, so bytes above 7Fh arrive as the non-negative
// values tolower requires.
std::string Lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ExtensionOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "art.d/cover" gives "" while
    // "Cover.ANS" gives ".ans". The dot is kept, so callers compare with ".bin" and the like.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lowercase(path.substr(dot));
}

bool HoldsEscapeSequence(const std::vector<uint8_t>& bytes)
{
    // The loop stops one byte short of the end so bytes[i + 1] stays in range; a lone ESC as the
    // last byte does not count. Unlike the readers, it does not stop at 1Ah.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0x1B && bytes[i + 1] == '[')
            return true;
    return false;
}

// The width SAUCE gives a file, or 0 when it gives none: BinaryText keeps the width
// in pairs of columns in its file type, character files in TInfo1 (0 = not given).
int SauceWidth(const SauceRecord& sauce, ArtFormat format)
{
    if (format == ArtFormat::Bin)
        return sauce.DataType == SauceBinaryText ? 2 * sauce.FileType : 0;
    return sauce.DataType == SauceCharacter ? sauce.Info[0] : 0;
}

bool StartsWith(const std::vector<uint8_t>& bytes, const char* start, size_t length)
{
    return bytes.size() >= length && memcmp(bytes.data(), start, length) == 0;
}

// Control codes that text art has no use for: 00h-1Fh but tab, LF, CR and ESC,
// counted up to the 1Ah that ends the text. Many of them mean binary data (which
// has about one in ten, or far more where it holds zeros); art draws with a few
// of the CP437 glyphs there (hearts, arrows, triangles) at most.
constexpr size_t MinControls = 16;
constexpr size_t ControlShare = 12;  // more than one byte in 12

// Gives back the counts through controls and length for the error message. Example: 400 bytes
// before 1Ah with 40 control codes give 40 * 12 = 480 > 400, so the data is binary. Fewer than 16
// control codes never count as binary, however short the text.
bool MostlyControls(const std::vector<uint8_t>& content, size_t& controls, size_t& length)
{
    controls = 0;
    length = 0;
    for (uint8_t byte : content) {
        // Bytes after 1Ah are neither counted nor measured, so a tail after the text cannot make
        // the file look binary.
        if (byte == EndOfText)
            break;
        ++length;
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != 0x1B)
            ++controls;
    }
    return controls >= MinControls && controls * ControlShare > length;
}

bool AnyBlink(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
        for (const Cell& cell : row.Cells)
            if (cell.Attribute & 0x80)
                return true;
    return false;
}

} // namespace

// The fixed signatures are compared at the very start of the bytes, and then the viewer
// identification is asked. Only its kinds Elf, Mz and Pe count as not text art; any other kind
// falls through to null, and the file goes on to be read as art.
const char* BinarySignature(const std::vector<uint8_t>& bytes)
{
    static const struct {
        const char* Bytes;
        size_t Length;
        const char* Looks;
    } signatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, "a PNG image"},
        {"GIF87a", 6, "a GIF image"},
        {"GIF89a", 6, "a GIF image"},
        {"\xff\xd8\xff", 3, "a JPEG image"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"PK\x05\x06", 4, "a ZIP archive"},
        {"\x1f\x8b", 2, "a gzip archive"},
        {"%PDF-", 5, "a PDF document"},
    };
    for (const auto& signature : signatures) {
        if (StartsWith(bytes, signature.Bytes, signature.Length))
            return signature.Looks;
    }
    ViewerKind kind = IdentifyViewer(bytes);
    return kind == ViewerKind::Elf || kind == ViewerKind::Mz || kind == ViewerKind::Pe ? ViewerKindName(kind) : nullptr;
}

std::vector<Row> ReadText(const std::vector<uint8_t>& bytes)
{
    std::vector<Row> rows;
    int x = 0;
    bool freshLine = false;  // the last row was opened by a line end and holds nothing yet
    // Rows are made on demand: current opens the first row only when something is written or a
    // line ends, so an empty input gives no rows at all.
    auto current = [&]() -> Row& {
        if (rows.empty())
            rows.push_back(TextRow(""));
        return rows.back();
    };
    auto lineEnd = [&] {
        // Opening the current row first makes a line end at the very start give an empty first row
        // before the second.
        current();
        rows.push_back(TextRow(""));
        x = 0;
        freshLine = true;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = bytes[i];
        if (byte == EndOfText)
            break;
        if (byte == '\r') {
            // CR LF counts as one line end because the LF is skipped; a CR alone or an LF alone
            // also ends a line.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            lineEnd();
            continue;
        }
        if (byte == '\n') {
            lineEnd();
            continue;
        }
        // A line of exactly 80 characters ends without an empty row after it: the
        // row is only left when an 81st character arrives.
        if (x == ScreenColumns) {
            // Example: an 81st character finds x at 80, opens a new row and lands in its first
            // column. A line end right after the 80th character goes through lineEnd instead and
            // opens just one row.
            rows.push_back(TextRow(""));
            x = 0;
        }
        current();
        freshLine = false;
        // A tab moves to the next multiple of 8 without writing, so the skipped cells keep the
        // blanks TextRow put there. x 5 goes to 8, and x 78 and 79 both go to 80, where the next
        // character wraps.
        if (byte == '\t')
            x = std::min(ScreenColumns, (x / 8 + 1) * 8);
        else
            rows.back().Cells[x++] = Cell{byte, PlainAttribute};
    }
    // The row opened by a final line end holds nothing and is dropped: "AB\n" gives one row, and
    // "\n\n" gives two empty rows.
    if (freshLine)
        rows.pop_back();
    return rows;
}

std::vector<Row> ReadBin(const std::vector<uint8_t>& bytes)
{
    // Rounds up to whole rows: with 160-byte rows, 321 bytes give (321 + 159) / 160 = 3 rows. The
    // bytes are then copied over the rows as they lie, each Row taken as sizeof(Row) raw bytes of
    // cells.
    std::vector<Row> rows((bytes.size() + sizeof(Row) - 1) / sizeof(Row));
    if (!bytes.empty())
        memcpy(rows.data(), bytes.data(), bytes.size());
    return rows;
}

ArtFormat FormatOf(const std::string& path, const SplitArt& art)
{
    std::string extension = ExtensionOf(path);
    // The extension decides before SAUCE does, so a .txt whose SAUCE says BinaryText is still read
    // as plain text.
    if (extension == ".bin")
        return ArtFormat::Bin;
    if (extension == ".ans")
        return ArtFormat::Ansi;
    if (extension == ".asc" || extension == ".txt" || extension == ".nfo" || extension == ".diz")
        return ArtFormat::Text;
    if (art.Sauce && art.Sauce->DataType == SauceBinaryText)
        return ArtFormat::Bin;
    if (art.Sauce && art.Sauce->DataType == SauceCharacter) {
        if (art.Sauce->FileType == SauceFileAnsi || art.Sauce->FileType == SauceFileAnsiMation)
            return ArtFormat::Ansi;
        if (art.Sauce->FileType == SauceFileAscii)
            return ArtFormat::Text;
    }
    // When neither the extension nor SAUCE decides, one ESC [ anywhere in the content makes the
    // file ANSI.
    return HoldsEscapeSequence(art.Content) ? ArtFormat::Ansi : ArtFormat::Text;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw PackError(path + ": cannot read: " + strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = read(file, buffer, sizeof buffer);
        // A read interrupted by a signal is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is kept before close, which may change it, so the message names the read's own
            // error.
            int error = errno;
            close(file);
            throw PackError(path + ": cannot read: " + strerror(error));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(file);
    return bytes;
}

Art LoadArtFile(const std::string& path) { return LoadArt(path, ReadWholeFile(path)); }

Art LoadArt(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The signature check sees the whole file, SAUCE included, before anything is split off.
    if (const char* looks = BinarySignature(bytes))
        throw PackError(path + ": looks like " + looks + ", not text art");
    SplitArt split = SplitSauce(bytes);
    Art art;
    art.Path = path;
    art.Format = FormatOf(path, split);
    art.Sauce = split.Sauce;
    art.Content = std::move(split.Content);
    if (art.Sauce) {
        int width = SauceWidth(*art.Sauce, art.Format);
        // A width of 0 means the record gives none and is accepted; only a stated width other than
        // 80 is refused.
        if (width != 0 && width != ScreenColumns) {
            std::string source = art.Format == ArtFormat::Bin
                ? "SAUCE file type " + std::to_string(art.Sauce->FileType) + " = half the width"
                : "SAUCE TInfo1";
            throw PackError(path + ": " + std::to_string(width) + " columns wide (" + source +
                            "); a container's rows are 80 columns");
        }
        bool characterOrBinary = art.Sauce->DataType == SauceCharacter || art.Sauce->DataType == SauceBinaryText;
        // The non-blink flag counts only in character and BinaryText records; the same bit in a
        // record of another data type is ignored.
        art.AsksForIce = characterOrBinary && (art.Sauce->Flags & SauceNonBlink);
    }
    size_t controls = 0, length = 0;
    // BIN content is not checked here, because its attribute bytes take any value and would count
    // as control codes.
    if (art.Format != ArtFormat::Bin && MostlyControls(art.Content, controls, length))
        throw PackError(path + ": looks like binary data, not text art: " + std::to_string(controls) + " of its " +
                        std::to_string(length) + " bytes are control codes");
    return art;
}

void ConvertArt(Art& art, bool brightBackgrounds)
{
    const std::string& path = art.Path;
    switch (art.Format) {
    case ArtFormat::Bin:
        // Example: 330 bytes leave 330 % 160 = 10, so the warning is given and ReadBin makes 3
        // rows.
        if (art.Content.size() % sizeof(Row) != 0)
            art.Warnings.push_back(path + ": " + std::to_string(art.Content.size()) +
                                   " bytes is no whole number of 160-byte rows; the last row is completed with black");
        art.Rows = ReadBin(art.Content);
        // Art that asks for iCE colours is never counted as blinking, even when its cells set bit
        // 7; the packer's bit 7 warning reads these two flags.
        art.UsesBlink = !art.AsksForIce && AnyBlink(art.Rows);
        break;
    case ArtFormat::Ansi: {
        AnsiNotes notes;
        art.Rows = ReadAnsi(art.Content, brightBackgrounds, notes);
        art.UsesBlink = !art.AsksForIce && notes.BlinkUsed;
        if (notes.ColoursApproximated)
            art.Warnings.push_back(path + ": colours beyond the PC's (256-colour, 24-bit or bright backgrounds) "
                                          "are shown as the nearest PC colours");
        // A width counts as given only when a character record has TInfo1 set, which is the form
        // SauceWidth reads for ANSI.
        bool widthGiven = art.Sauce && SauceWidth(*art.Sauce, ArtFormat::Ansi) != 0;
        if (notes.FirstLongLine != 0 && !widthGiven)
            art.Warnings.push_back(path + ": line " + std::to_string(notes.FirstLongLine) + " runs to column " +
                                   std::to_string(notes.LongLineColumns) +
                                   "; with no width in a SAUCE record it is read as 80 columns wide, so what "
                                   "lies past column 80 wraps onto the next row");
        break;
    }
    // Plain text gets no warnings and never sets UsesBlink, since all its cells are in attribute
    // 07h.
    case ArtFormat::Text: art.Rows = ReadText(art.Content); break;
    }
    // The rows can be empty for an empty file or a text file whose first byte is 1Ah.
    if (art.Rows.empty())
        throw PackError(path + ": shows nothing (no rows)");
}

Art ReadArtFile(const std::string& path) { return ReadArt(path, ReadWholeFile(path)); }

Art ReadArt(const std::string& path, const std::vector<uint8_t>& bytes)
{
    Art art = LoadArt(path, bytes);
    // Read on its own, a file is shown as its own SAUCE asks; the packer instead converts every
    // file with one choice for all pages.
    ConvertArt(art, art.AsksForIce);
    return art;
}
