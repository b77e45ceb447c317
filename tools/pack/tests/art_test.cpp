// Plain text and BIN readers, the choice of format, and reading art files with
// their SAUCE records: widths, comments, a missing 1Ah, iCE colours, errors.
#include "tools/pack/tests/support.h"

#include "tools/pack/art.h"

namespace {

// Unlike the ANSI reader, a lone CR is a line end here, and a line end right after 80 characters
// opens no empty row. So full + "\r\nY" takes 2 rows where ANSI takes 3.
TEST(Text, LinesTabsAndWrapping)
{
    const std::string full(80, 'x');
    // A case with an empty cell list checks only the row count, as in the case where a last line
    // end opens no row.
    const std::vector<ReaderCase> cases = {
        {"one line", "Hello", 1, {{1, 1, 'H', 0x07}, {6, 1, ' ', 0x07}}},
        {"CR LF", "a\r\nb", 2, {{1, 2, 'b', 0x07}}},
        {"LF", "a\nb", 2, {{1, 2, 'b', 0x07}}},
        {"CR", "a\rb", 2, {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}}},
        {"a last line end opens no row", "a\r\n", 1, {}},
        {"empty lines count", "a\n\n", 2, {{1, 2, ' ', 0x07}}},
        {"a lone line end is one empty line", "\n", 1, {{1, 1, ' ', 0x07}}},
        {"nothing", "", 0, {}},
        {"tabs stop every 8 columns", "\tX\r\n1234567\tY\r\n12345678\tZ", 3,
         {{9, 1, 'X', 0x07}, {9, 2, 'Y', 0x07}, {17, 3, 'Z', 0x07}}},
        {"80 characters and a line end: no empty row", full + "\r\nY", 2, {{80, 1, 'x', 0x07}, {1, 2, 'Y', 0x07}}},
        {"the 81st character goes on in the next row", full + "Y", 2, {{1, 2, 'Y', 0x07}}},
        {"1Ah ends the text", "ab\x1a\r\ncd", 1, {{2, 1, 'b', 0x07}, {3, 1, ' ', 0x07}}},
        {"escape sequences are just glyphs", "\x1b[31m", 1, {{1, 1, 0x1B, 0x07}, {2, 1, '[', 0x07}}},
        {"CP437 bytes stay as they are", "\xc9\xcd\xbb", 1, {{1, 1, 0xC9, 0x07}, {3, 1, 0xBB, 0x07}}},
    };
    ExpectReads(ReadText, cases);
}

TEST(Bin, CellsAsTheyAreAndAShortRowCompletedWithZeros)
{
    // 170 bytes make one full row of 80 two-byte cells plus five cells of a second row. Starting
    // the values at 1Ah shows that neither 1Ah nor ESC acts as a control in BIN.
    std::vector<uint8_t> bytes(170);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x1A + i);  // 1Ah and ESC are cells here
    std::vector<Row> rows = ReadBin(bytes);
    ASSERT_EQ(rows.size(), 2u);
    // Compares the rows' storage straight against the file, so this holds only while each cell
    // sits in memory as its character byte then its attribute byte, row after row.
    EXPECT_EQ(memcmp(rows.data(), bytes.data(), bytes.size()), 0);
    // Cell 5 of row 2 comes from bytes 168 and 169: 0x1A+168 = 0xC2 and 0xC3. The 75 cells past
    // the data are zero in both bytes.
    EXPECT_TRUE(CellsAre(rows, {{5, 2, 0xC2, 0xC3}, {6, 2, 0x00, 0x00}, {80, 2, 0x00, 0x00}}));
    EXPECT_TRUE(ReadBin({}).empty());
}

// Info[0] is the record's first type-info field, which the cases below call TInfo1 and use as a
// width.
SauceRecord Record(uint8_t dataType, uint8_t fileType, uint16_t info1 = 0, uint8_t flags = 0)
{
    SauceRecord sauce;
    sauce.Title = "Record";
    sauce.DataType = dataType;
    sauce.FileType = fileType;
    sauce.Info[0] = info1;
    sauce.Flags = flags;
    return sauce;
}

struct FormatCase {
    const char* Path;
    std::vector<uint8_t> File;
    ArtFormat Format;
};

// The decision runs in order. A known extension in any letter case wins outright, even over a
// SAUCE data type or an escape sequence in an .asc file. Next come the SAUCE data and file types,
// then the content, where ESC followed by '[' means ANSI and a lone ESC does not. Only the file
// name's own extension counts, not a directory's.
TEST(Art, FormatByExtensionThenSauceThenContent)
{
    const FormatCase cases[] = {
        {"a.BIN", Bytes("x"), ArtFormat::Bin},
        {"a.ans", Bytes("x"), ArtFormat::Ansi},
        {"a.Asc", Bytes("\x1b[31mx"), ArtFormat::Text},
        {"a.txt", Bytes("x"), ArtFormat::Text},
        {"a.nfo", Bytes("x"), ArtFormat::Text},
        {"a.diz", Bytes("x"), ArtFormat::Text},
        {"the extension wins.ans", WithSauce(Bytes("x"), Record(SauceBinaryText, 40)), ArtFormat::Ansi},
        {"binarytext", WithSauce(Bytes("x"), Record(SauceBinaryText, 40)), ArtFormat::Bin},
        {"ansi", WithSauce(Bytes("x"), Record(SauceCharacter, SauceFileAnsi)), ArtFormat::Ansi},
        {"ansimation", WithSauce(Bytes("x"), Record(SauceCharacter, SauceFileAnsiMation)), ArtFormat::Ansi},
        {"ascii", WithSauce(Bytes("\x1b[31mx"), Record(SauceCharacter, SauceFileAscii)), ArtFormat::Text},
        {"escape sequence", Bytes("a\x1b[1mb"), ArtFormat::Ansi},
        {"plain", Bytes("a\x1b" "b"), ArtFormat::Text},
        {"dir.bin/plain", Bytes("x"), ArtFormat::Text},
    };
    for (const FormatCase& test : cases) {
        SCOPED_TRACE(test.Path);
        // SplitSauce separates the trailing record from the art before FormatOf looks at either.
        EXPECT_EQ(FormatOf(test.Path, SplitSauce(test.File)), test.Format);
    }
}

// One BIN row: every cell a different character and attribute, 1Ah included.
std::vector<uint8_t> BinRow(uint8_t seed)
{
    // 160 bytes are one row of 80 cells; the cast lets the values wrap past 0xFF.
    std::vector<uint8_t> row(160);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(seed + i);
    return row;
}

std::vector<uint8_t> TwoBinRows()
{
    // The second row starts at 1Ah, so a reader that stopped at end-of-text would lose it whole.
    // Comparing both rows back shows that the SAUCE split, not the 1Ah, ends the data.
    std::vector<uint8_t> bytes = BinRow(0x10);
    std::vector<uint8_t> second = BinRow(0x1A);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

struct ArtCase {
    const char* Name;
    std::string FileName;
    std::vector<uint8_t> File;
    size_t Rows;          // when it reads
    std::string Error;    // a part of the message, or "" when it reads
    std::string Warning;  // a part of the one warning, or "" for none
};

TEST(Art, SauceCases)
{
    // The record gives width 80 and carries comments that would draw if read as art. "\x1b[5B"
    // would push the page down five rows, so a result of two rows shows the comments stay out of
    // the art.
    SauceRecord commented = Record(SauceCharacter, SauceFileAnsi, 80);
    commented.Comments = {"a comment that is no art", "\x1b[5Bnor is this"};
    // A BIN record's file type holds half the width: 40 means 80 columns, 80 and 20 are refused,
    // and 0 still reads. TInfo1 is ignored for BIN, and a record of another data type gives no
    // width. For ANSI the width comes from TInfo1, where 132 is refused. WithSauce's third
    // argument false leaves out the 1Ah before the record.
    const ArtCase cases[] = {
        {"BIN width from the file type", "w40.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 40)), 2, "", ""},
        {"BIN width not given", "w0.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 0)), 2, "", ""},
        {"BIN with TInfo1 160: the width is the file type's", "tinfo.bin",
         WithSauce(TwoBinRows(), Record(SauceBinaryText, 40, 160)), 2, "", ""},
        {"a wrong file type: 80 says 160 columns", "wide.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 80)), 0,
         "wide.bin: 160 columns wide (SAUCE file type 80 = half the width)", ""},
        {"a wrong file type: 20 says 40 columns", "narrow.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 20)), 0,
         "narrow.bin: 40 columns wide", ""},
        {"a BIN marked as character art: no width there", "marked.bin",
         WithSauce(TwoBinRows(), Record(SauceCharacter, SauceFileAnsi)), 2, "", ""},
        {"BIN without 1Ah before the record", "no1a.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 40), false), 2, "", ""},
        {"ANSI 80 columns wide", "a80.ans", WithSauce(Bytes("a\r\nb"), Record(SauceCharacter, SauceFileAnsi, 80)), 2, "", ""},
        {"ANSI 132 columns wide", "a132.ans", WithSauce(Bytes("a"), Record(SauceCharacter, SauceFileAnsi, 132)), 0,
         "a132.ans: 132 columns wide (SAUCE TInfo1)", ""},
        {"comments block, no 1Ah", "notes.ans", WithSauce(Bytes("a\r\nb"), commented, false), 2, "", ""},
        {"iCE colours need no warning", "ice.bin", WithSauce(TwoBinRows(), Record(SauceBinaryText, 40, 0, SauceNonBlink)), 2,
         "", ""},
        {"the flag means no iCE for other data types", "flags.txt", WithSauce(Bytes("a\r\nb"), Record(0, 0, 0, SauceNonBlink)),
         2, "", ""},
        {"BIN of no whole rows", "short.bin", std::vector<uint8_t>(170, 0x41), 2, "",
         "short.bin: 170 bytes is no whole number of 160-byte rows"},
        {"nothing to show", "empty.txt", WithSauce({}, Record(SauceCharacter, SauceFileAscii)), 0,
         "empty.txt: shows nothing", ""},
    };
    ScratchDirectory directory;
    for (const ArtCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::string path = directory.Path(test.FileName);
        WriteBytes(path, test.File);
        if (!test.Error.empty()) {
            try {
                ReadArtFile(path);
                ADD_FAILURE() << "read without an error";
            } catch (const PackError& error) {
                EXPECT_NE(std::string(error.what()).find(test.Error), std::string::npos) << error.what();
            }
            continue;
        }
        Art art = ReadArtFile(path);
        EXPECT_EQ(art.Rows.size(), test.Rows);
        // Every case that reads carries a SAUCE record except short.bin, which is written bare.
        ASSERT_TRUE(art.Sauce || test.FileName == "short.bin");
        if (test.Warning.empty()) {
            // The streamed message is evaluated only when the check fails, that is, when there is
            // a warning to show.
            EXPECT_TRUE(art.Warnings.empty()) << art.Warnings[0];
        } else {
            ASSERT_EQ(art.Warnings.size(), 1u);
            // Warnings start with the file's path, so the expected part is looked up with the
            // scratch directory in front.
            EXPECT_NE(art.Warnings[0].find(directory.Path(test.Warning)), std::string::npos) << art.Warnings[0];
        }
        // Only the 320-byte BINs are compared back cell for cell; short.bin's 170 bytes keep it
        // out.
        if (test.FileName.ends_with(".bin") && test.File.size() >= 320) {
            EXPECT_EQ(BinBytes(art.Rows), TwoBinRows()) << "the cells as stored, 1Ah cells included";
        }
        // Both .ans cases that reach here hold "a\r\nb"; a132.ans is refused above and never gets
        // this far.
        if (test.FileName.ends_with(".ans")) {
            EXPECT_TRUE(CellsAre(art.Rows, {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {2, 2, ' ', 0x07}}));
        }
    }
}

// Files that are plainly not text art are refused by their first bytes, or, for
// text and ANSI, by their share of control codes; art with a few glyphs from
// 01h-1Fh, and any BIN, passes.
TEST(Art, WhatIsNotTextArtIsRefused)
{
    // Pads a header to a given size, with 'a' by default so the padding adds no control codes.
    auto with = [](std::string head, size_t size, char fill = 'a') {
        head.resize(size, fill);
        return Bytes(head);
    };
    // Each heart is 03h followed by 11 spaces. Cutting one trailing space leaves 16 control codes
    // in 191 bytes, which the next cases show tips the file into refusal.
    std::string hearts;  // 16 hearts in 192 bytes: one in 12, the most that passes
    for (int i = 0; i < 16; ++i)
        hearts += "\x03" + std::string(11, ' ');
    // First bytes are checked whatever the extension, so even a .bin with a JPEG header is
    // refused, while a BIN of zeros passes. Fifteen 01h bytes pass although every byte is a
    // control code, and bytes after 1Ah are not counted. Tabs count as text: ten tabs fill a row
    // (the tenth, from column 73, wraps), so 100 tabs put the x on row 11.
    const ArtCase cases[] = {
        {"PNG", "a.ans", with("\x89PNG\r\n\x1a\n", 100), 0, "a.ans: looks like a PNG image, not text art", ""},
        {"GIF", "a.txt", with("GIF89a", 100), 0, "a.txt: looks like a GIF image, not text art", ""},
        {"JPEG", "a.bin", with("\xff\xd8\xff\xe0", 160), 0, "a.bin: looks like a JPEG image, not text art", ""},
        {"ZIP", "a.nfo", with("PK\x03\x04", 100), 0, "a.nfo: looks like a ZIP archive, not text art", ""},
        {"ELF", "a.txt", with("\x7f" "ELF\x02\x01", 100), 0, "a.txt: looks like an ELF executable, not text art", ""},
        {"DOS program", "a.ans", with("MZ", 100, '\0'), 0, "a.ans: looks like a DOS executable, not text art", ""},
        {"text with NULs", "a.txt", with("text", 200, '\0'), 0,
         "a.txt: looks like binary data, not text art: 196 of its 200 bytes are control codes", ""},
        {"16 hearts in 192 bytes", "hearts.txt", Bytes(hearts), 3, "", ""},
        {"16 hearts in 191 bytes", "hearts.ans", Bytes(hearts.substr(0, 191)), 0,
         "hearts.ans: looks like binary data, not text art: 16 of its 191 bytes are control codes", ""},
        {"15 controls make no binary", "few.txt", Bytes(std::string(15, '\x01')), 1, "", ""},
        {"what follows 1Ah is not counted", "end.txt", Bytes("art\x1a" + std::string(300, '\0')), 1, "", ""},
        {"tabs, line ends and escapes are text", "esc.ans", Bytes(std::string(100, '\t') + std::string(100, '\x1b') + "x"), 11, "", ""},
        {"a BIN is cells, whatever their bytes", "zero.bin", std::vector<uint8_t>(320, 0), 2, "", ""},
    };
    ScratchDirectory directory;
    for (const ArtCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::string path = directory.Path(test.FileName);
        WriteBytes(path, test.File);
        try {
            Art art = ReadArtFile(path);
            // A case that expects an error fails here if the file reads, since its Error is not
            // empty.
            EXPECT_EQ(test.Error, "") << "read";
            EXPECT_EQ(art.Rows.size(), test.Rows);
        } catch (const PackError& error) {
            // The message is compared whole, with the scratch directory put before the expected
            // file name.
            EXPECT_EQ(std::string(error.what()), directory.Path(test.Error));
        }
    }
}

struct AnsiWarningCase {
    const char* Name;
    std::string Ansi;
    int SauceWidth;        // TInfo1 of a SAUCE record; -1 for none
    bool Ice;              // the record asks for iCE colours
    std::string Warnings;  // joined by '|', each after "<file>: "
};

// An ANSI tells of lines past column 80 when no SAUCE record gives its width,
// and of colours shown as their nearest PC colours, once each.
TEST(Art, AnsiWarnings)
{
    const std::string wrapped = "; with no width in a SAUCE record it is read as 80 columns wide, so what lies past "
                                "column 80 wraps onto the next row";
    const std::string approximated =
        "colours beyond the PC's (256-colour, 24-bit or bright backgrounds) are shown as the nearest PC colours";
    // Columns follow the cursor rather than the wrap. 75C lands on column 76, so ten x reach 85. A
    // tab from column 77 goes to stop 81, so yy reach 82. A jump to column 81 is clamped and
    // writes nothing, so it gives no warning. Exact PC colours in 24-bit or 256-colour form
    // (170;85;0, 255;255;255, index 9) give no colour warning.
    const AnsiWarningCase cases[] = {
        {"80 columns and a line end", std::string(80, 'x') + "\r\n" + std::string(80, 'y'), -1, false, ""},
        {"a 100-column line", "short\r\n" + std::string(100, 'x') + "\r\n" + std::string(90, 'y'), -1, false,
         "line 2 runs to column 100" + wrapped},
        {"SAUCE without a width", std::string(81, 'x'), 0, false, "line 1 runs to column 81" + wrapped},
        {"a SAUCE width of 80", std::string(100, 'x'), 80, false, ""},
        {"a cursor move past the edge", "\x1b[75C" + std::string(10, 'x'), -1, false, "line 1 runs to column 85" + wrapped},
        {"a cursor move that stays within", "\x1b[70C" + std::string(10, 'x') + "\x1b[1;81H", -1, false, ""},
        {"back and forth within 80", std::string(79, 'x') + "\x1b[10Dyyyyyyyyyy\r" + std::string(5, 'z'), -1, false, ""},
        {"a tab past the edge", std::string(76, 'x') + "\tyy", -1, false, "line 1 runs to column 82" + wrapped},
        {"colours approximated, once", "\x1b[38;5;196mA\x1b[48;2;1;2;3mB", -1, false, approximated},
        {"exact 24-bit colours", "\x1b[38;2;170;85;0mA\x1b[1;255;255;255tB\x1b[38;5;9mC", -1, false, ""},
        {"a bright background without iCE colours", "\x1b[104mA", -1, false, approximated},
        {"a bright background with them", "\x1b[104mA\x1b[48;2;85;85;255mB", -1, true, ""},
        {"both warnings", "\x1b[48;5;100m" + std::string(90, 'x'), -1, false, approximated + "|line 1 runs to column 90" + wrapped},
    };
    ScratchDirectory directory;
    for (const AnsiWarningCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::string path = directory.Path("art.ans");
        std::vector<uint8_t> file = Bytes(test.Ansi);
        // A record is attached only when a width or iCE colours are wanted; a SauceWidth of -1
        // becomes 0 there, which gives no width.
        if (test.SauceWidth >= 0 || test.Ice)
            file = WithSauce(file, Record(SauceCharacter, SauceFileAnsi, static_cast<uint16_t>(std::max(0, test.SauceWidth)),
                                          test.Ice ? SauceNonBlink : 0));
        WriteBytes(path, file);
        Art art = ReadArtFile(path);
        std::string warnings;
        for (const std::string& warning : art.Warnings) {
            // rfind at position 0 tests that the warning starts with the path and ": ".
            ASSERT_EQ(warning.rfind(path + ": ", 0), 0u) << warning;
            // Joins the warnings without their prefixes in the order given, so the case with both
            // warnings also checks that the colour one comes first.
            warnings += (warnings.empty() ? "" : "|") + warning.substr(path.size() + 2);
        }
        EXPECT_EQ(warnings, test.Warnings);
    }
}

TEST(Art, UnreadableFilesAreNamed)
{
    ScratchDirectory directory;
    // directory.Path("") names the scratch directory itself, which gives the "Is a directory"
    // case.
    const std::string paths[] = {directory.Path("missing.ans"), directory.Path("")};
    const std::string reasons[] = {"cannot read: No such file or directory", "cannot read: Is a directory"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        try {
            ReadArtFile(paths[i]);
            ADD_FAILURE() << "read without an error";
        } catch (const PackError& error) {
            EXPECT_EQ(std::string(error.what()), paths[i] + ": " + reasons[i]);
        }
    }
}

} // namespace
