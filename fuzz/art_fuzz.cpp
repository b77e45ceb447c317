// An art file's bytes under each kind of name: the SAUCE split, the choice of the
// format and its reader (BIN, ANSI or plain text), the width and iCE checks. The
// promises: an error names the file; else there are rows, a BIN file's rows are
// its bytes, a text file's cells are light grey on black and hold its characters
// in order.
#include "fuzz/fuzz.h"

#include <string.h>

#include "tools/pack/art.h"

// The names the first input byte chooses from: every extension the format choice
// knows, in both cases, and none (the format then comes from SAUCE or the content).
static const char* const Names[] = {"art.bin", "art.ans", "art.asc", "art.txt", "art.nfo", "art.diz",
                                    "ART.BIN", "Art.Ans", "art", "dir.bin/art", "art.", "art.xyz"};

// What the chosen reader promises of the rows it gave.
FUZZ_CHECKING static void CheckRows(const std::string& name, const std::vector<uint8_t>& bytes, const Art& art)
{
    SplitArt split = SplitSauce(bytes);
    switch (FormatOf(name, split)) {
    case ArtFormat::Bin: {
        const std::vector<uint8_t>& content = split.Content;
        FUZZ_CHECK(art.Rows.size() == (content.size() + sizeof(Row) - 1) / sizeof(Row), "%zu rows of BIN from %zu bytes",
                   art.Rows.size(), content.size());
        const uint8_t* cells = reinterpret_cast<const uint8_t*>(art.Rows.data());
        FUZZ_CHECK(memcmp(cells, content.data(), content.size()) == 0, "BIN rows differ from the file's bytes");
        for (size_t i = content.size(); i < art.Rows.size() * sizeof(Row); ++i)
            FUZZ_CHECK(cells[i] == 0, "a short last row is not completed with zero bytes");
        break;
    }
    case ArtFormat::Text: {
        // Every character byte lands in a cell, in order; line ends and tabs only move on.
        std::vector<uint8_t> characters;
        for (uint8_t byte : split.Content) {
            if (byte == EndOfText)
                break;
            if (byte != '\r' && byte != '\n' && byte != '\t')
                characters.push_back(byte);
        }
        size_t next = 0;
        for (const Row& row : art.Rows) {
            for (const Cell& cell : row.Cells) {
                FUZZ_CHECK(cell.Attribute == PlainAttribute, "text in attribute %02Xh", cell.Attribute);
                if (next < characters.size() && cell.Character == characters[next])
                    ++next;
            }
        }
        FUZZ_CHECK(next == characters.size(), "only %zu of %zu characters of the text are shown", next,
                   characters.size());
        break;
    }
    case ArtFormat::Ansi:
        FUZZ_CHECK(art.Rows.size() <= 10000, "%zu rows", art.Rows.size());
        break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    std::string name = Names[input.Byte() % (sizeof Names / sizeof Names[0])];
    std::vector<uint8_t> bytes = input.Rest();
    Art art;
    try {
        art = ReadArt(name, bytes);
    } catch (const PackError& error) {
        FUZZ_CHECK(strncmp(error.what(), (name + ": ").c_str(), name.size() + 2) == 0, "error without the file's name: %s",
                   error.what());
        return 0;
    }
    FUZZ_CHECK(!art.Rows.empty(), "no rows and no error");
    for (const std::string& warning : art.Warnings)
        FUZZ_CHECK(warning.rfind(name + ": ", 0) == 0, "warning without the file's name: %s", warning.c_str());

    CheckRows(name, bytes, art);
    return 0;
}
