// The BIN and text readers, the choice of format, and the reading of an art file
// with the checks that name it: readable, 80 columns wide, not empty; a warning
// for iCE colours.
#include "tools/pack/art.h"

#include "tools/pack/container_writer.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return Lowercase(path.substr(dot));
}

bool HoldsEscapeSequence(const std::vector<uint8_t>& bytes)
{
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

} // namespace

std::vector<Row> ReadText(const std::vector<uint8_t>& bytes)
{
    std::vector<Row> rows;
    int x = 0;
    bool freshLine = false;  // the last row was opened by a line end and holds nothing yet
    auto current = [&]() -> Row& {
        if (rows.empty())
            rows.push_back(TextRow(""));
        return rows.back();
    };
    auto lineEnd = [&] {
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
            rows.push_back(TextRow(""));
            x = 0;
        }
        current();
        freshLine = false;
        if (byte == '\t')
            x = std::min(ScreenColumns, (x / 8 + 1) * 8);
        else
            rows.back().Cells[x++] = Cell{byte, PlainAttribute};
    }
    if (freshLine)
        rows.pop_back();
    return rows;
}

std::vector<Row> ReadBin(const std::vector<uint8_t>& bytes)
{
    std::vector<Row> rows((bytes.size() + sizeof(Row) - 1) / sizeof(Row));
    if (!bytes.empty())
        memcpy(rows.data(), bytes.data(), bytes.size());
    return rows;
}

ArtFormat FormatOf(const std::string& path, const SplitArt& art)
{
    std::string extension = ExtensionOf(path);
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
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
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

Art ReadArtFile(const std::string& path)
{
    SplitArt split = SplitSauce(ReadWholeFile(path));
    ArtFormat format = FormatOf(path, split);
    Art art;
    art.Path = path;
    art.Sauce = split.Sauce;
    if (split.Sauce) {
        int width = SauceWidth(*split.Sauce, format);
        if (width != 0 && width != ScreenColumns) {
            std::string source = format == ArtFormat::Bin
                ? "SAUCE file type " + std::to_string(split.Sauce->FileType) + " = half the width"
                : "SAUCE TInfo1";
            throw PackError(path + ": " + std::to_string(width) + " columns wide (" + source +
                            "); a container's rows are 80 columns");
        }
        bool characterOrBinary = split.Sauce->DataType == SauceCharacter || split.Sauce->DataType == SauceBinaryText;
        if (characterOrBinary && (split.Sauce->Flags & SauceNonBlink))
            art.Warnings.push_back(path + ": asks for iCE colours; the viewer shows attribute bit 7 as blink, "
                                          "so its bright backgrounds will blink");
    }
    switch (format) {
    case ArtFormat::Bin:
        if (split.Content.size() % sizeof(Row) != 0)
            art.Warnings.push_back(path + ": " + std::to_string(split.Content.size()) +
                                   " bytes is no whole number of 160-byte rows; the last row is completed with black");
        art.Rows = ReadBin(split.Content);
        break;
    case ArtFormat::Ansi: art.Rows = ReadAnsi(split.Content); break;
    case ArtFormat::Text: art.Rows = ReadText(split.Content); break;
    }
    if (art.Rows.empty())
        throw PackError(path + ": shows nothing (no rows)");
    return art;
}
