// The ANSI reader as a table: small inputs and the cells they must give.
#include "tools/pack/tests/support.h"

#include "tools/pack/art.h"

namespace {

// Builds runs of one character for inputs whose length matters, such as the 80 columns of a row or
// the count of semicolons before the sixteen-parameter limit.
std::string Repeat(char c, int count) { return std::string(count, c); }

// Checks each case with the plain reader, where attribute bit 7 means blink; the iCE test further
// down passes its own reader instead.
void RunCases(const std::vector<ReaderCase>& cases) { ExpectReads(ReadAnsi, cases); }

// Attributes are PC bytes: the low nibble is the foreground with bit 3 bright, bits 4-6 are the
// background and bit 7 blinks. So the default 0x07 is grey on black, and SGR 41 over it gives
// 0x47.
TEST(Ansi, Colours)
{
    // Attributes carry from cell to cell until an SGR changes them. For example, 1;5;31;42 gives
    // 0x80 blink + 0x20 green background + 0x08 bright + 0x04 red = 0xAC. In "\x1b[;35m" the empty
    // first parameter is read as 0 and resets, then magenta gives 0x05.
    RunCases({
        {"plain text is light grey on black", "AB", 1, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 1, ' ', 0x07}, {80, 1, ' ', 0x07}}},
        {"foregrounds in ANSI order land in PC order",
         "\x1b[30mA\x1b[31mB\x1b[32mC\x1b[33mD\x1b[34mE\x1b[35mF\x1b[36mG\x1b[37mH", 1,
         {{1, 1, 'A', 0x00}, {2, 1, 'B', 0x04}, {3, 1, 'C', 0x02}, {4, 1, 'D', 0x06},
          {5, 1, 'E', 0x01}, {6, 1, 'F', 0x05}, {7, 1, 'G', 0x03}, {8, 1, 'H', 0x07}}},
        {"backgrounds likewise",
         "\x1b[40mA\x1b[41mB\x1b[42mC\x1b[43mD\x1b[44mE\x1b[45mF\x1b[46mG\x1b[47mH", 1,
         {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x47}, {3, 1, 'C', 0x27}, {4, 1, 'D', 0x67},
          {5, 1, 'E', 0x17}, {6, 1, 'F', 0x57}, {7, 1, 'G', 0x37}, {8, 1, 'H', 0x77}}},
        {"bold is the bright foreground", "\x1b[1;34mB\x1b[33mY", 1, {{1, 1, 'B', 0x09}, {2, 1, 'Y', 0x0E}}},
        {"blink is bit 7", "\x1b[5;37;41mK", 1, {{1, 1, 'K', 0xC7}}},
        {"reverse swaps the colours, brightness stays", "\x1b[7mR\x1b[0;1;7mS\x1b[0;33;44;7mT", 1,
         {{1, 1, 'R', 0x70}, {2, 1, 'S', 0x78}, {3, 1, 'T', 0x61}}},
        {"empty SGR and SGR 0 reset", "\x1b[1;5;31;42mA\x1b[mB\x1b[1;32;0mC\x1b[;35mD", 1,
         {{1, 1, 'A', 0xAC}, {2, 1, 'B', 0x07}, {3, 1, 'C', 0x07}, {4, 1, 'D', 0x05}}},
        {"unknown renditions are ignored", "\x1b[4;32mA\x1b[22;39;49mB", 1, {{1, 1, 'A', 0x02}, {2, 1, 'B', 0x02}}},
    });
}

// 256-colour and 24-bit colours become the nearest PC colour: foregrounds of 16,
// backgrounds of 8 (a display that blinks), never a parameter acting on its own.
TEST(Ansi, ModernColours)
{
    // The 24-bit case shows the carry: B takes a blue background and keeps A's yellow (0x1E), so
    // C's 200;0;0 lands as 0x14. Parameters that do not finish a colour are swallowed, so a bare
    // "38;5" leaves A at 0x07 instead of acting as SGR 5.
    RunCases({
        {"38;5;N is a colour, not blink", "\x1b[38;5;5mA", 1, {{1, 1, 'A', 0x05}}},
        {"256 colours 0-7 act as 30-37, bold included", "\x1b[1;38;5;4mA\x1b[0;38;5;1mB", 1, {{1, 1, 'A', 0x09}, {2, 1, 'B', 0x04}}},
        {"256 colours 8-15 are the bright ones", "\x1b[38;5;12mA\x1b[38;5;8mB", 1, {{1, 1, 'A', 0x09}, {2, 1, 'B', 0x08}}},
        {"the cube and the greys take the nearest", "\x1b[38;5;196mA\x1b[38;5;226mB\x1b[38;5;244mC\x1b[38;5;232mD", 1,
         {{1, 1, 'A', 0x04}, {2, 1, 'B', 0x0E}, {3, 1, 'C', 0x07}, {4, 1, 'D', 0x00}}},
        {"256-colour backgrounds", "\x1b[48;5;4mA\x1b[48;5;196mB", 1, {{1, 1, 'A', 0x17}, {2, 1, 'B', 0x47}}},
        {"a bright background is its dark twin", "\x1b[48;5;12mA\x1b[0;104mB\x1b[0;48;2;255;85;85mC", 1,
         {{1, 1, 'A', 0x17}, {2, 1, 'B', 0x17}, {3, 1, 'C', 0x67}}},
        {"24-bit colours", "\x1b[38;2;255;255;85mA\x1b[48;2;0;0;170mB\x1b[38;2;200;0;0mC", 1,
         {{1, 1, 'A', 0x0E}, {2, 1, 'B', 0x1E}, {3, 1, 'C', 0x14}}},
        {"a value past 255 is 255", "\x1b[38;2;9999;9999;9999mA", 1, {{1, 1, 'A', 0x0F}}},
        {"colons", "\x1b[38:5:2mA\x1b[38:2::0:170:170mB\x1b[38:2:170:0:170mC", 1,
         {{1, 1, 'A', 0x02}, {2, 1, 'B', 0x03}, {3, 1, 'C', 0x05}}},
        {"the t form: 1 the foreground, 0 the background", "\x1b[1;170;85;0tA\x1b[0;0;0;170tB", 1,
         {{1, 1, 'A', 0x06}, {2, 1, 'B', 0x16}}},
        {"other t sequences are skipped", "\x1b[8;25;80tA\x1b[2;1;1;1tB", 1, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
        {"bright 90-97 and 100-107", "\x1b[91mA\x1b[101mB", 1, {{1, 1, 'A', 0x0C}, {2, 1, 'B', 0x4C}}},
        {"what follows the colour acts", "\x1b[48;5;1;5mA\x1b[0;38;2;1;5;7;1mB", 1, {{1, 1, 'A', 0xC7}, {2, 1, 'B', 0x08}}},
        {"what precedes it too", "\x1b[31;38mA", 1, {{1, 1, 'A', 0x04}}},
        {"a colour cut short takes the rest", "\x1b[38;5mA\x1b[38;2;255;0mB\x1b[38;2;255;0;0", 1,
         {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
        {"an unknown kind takes the rest", "\x1b[38;7;1mA\x1b[48:3:1:2:3;5mB", 1, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
        {"a colour cut by the sixteen-parameter limit", "\x1b[" + Repeat(';', 13) + "38;2;255;0;0mA", 1, {{1, 1, 'A', 0x07}}},
    });
}

// With iCE colours, attribute bit 7 is a bright background: bright backgrounds
// are shown as they are.
TEST(Ansi, ModernColoursWithBrightBackgrounds)
{
    // The unary plus turns the capture-less lambda into a plain function pointer for ExpectReads;
    // the notes ReadAnsi fills are dropped.
    ExpectReads(+[](const std::vector<uint8_t>& bytes) {
        AnsiNotes notes;
        // With true here, the 255;85;85 background that the plain reader makes 0x67 (the nearest
        // of eight) comes out as 0xC7, bright red among sixteen.
        return ReadAnsi(bytes, true, notes);
    }, {
        {"256 colours 8-15", "\x1b[48;5;12mA", 1, {{1, 1, 'A', 0x97}}},
        {"100-107", "\x1b[104mA", 1, {{1, 1, 'A', 0x97}}},
        {"24-bit: the nearest of 16", "\x1b[48;2;255;85;85mA\x1b[48;2;0;0;170mB", 1, {{1, 1, 'A', 0xC7}, {2, 1, 'B', 0x17}}},
        {"a dark background after a bright one", "\x1b[104;40mA", 1, {{1, 1, 'A', 0x07}}},
        {"SGR 5 sets bit 7 as ever", "\x1b[5;44mA", 1, {{1, 1, 'A', 0x97}}},
    });
}

// Cells are given as column, row, character, attribute, counted from 1. The number before each
// cell list is the row count the page must end with.
TEST(Ansi, CursorMoves)
{
    // Moves clamp rather than wrap: 9D from column 1 stays at 1 and 99C stops at 80. Downward
    // moves extend the page up to 10000 rows, so two 9999B moves still leave X on row 10000.
    RunCases({
        {"back", "AB\x1b[2DC", 1, {{1, 1, 'C', 0x07}, {2, 1, 'B', 0x07}}},
        {"forward", "\x1b[5CX", 1, {{6, 1, 'X', 0x07}, {1, 1, ' ', 0x07}}},
        {"zero counts as one", "\x1b[0CX", 1, {{2, 1, 'X', 0x07}}},
        {"down keeps the column", "X\x1b[BY", 2, {{1, 1, 'X', 0x07}, {2, 2, 'Y', 0x07}}},
        {"down grows the page", "\x1b[3BX", 4, {{1, 4, 'X', 0x07}}},
        {"up", "\r\n\r\nX\x1b[2AY", 3, {{1, 3, 'X', 0x07}, {2, 1, 'Y', 0x07}}},
        {"moves stop at the edges", "\x1b[5A\x1b[9DA\x1b[99CB", 1, {{1, 1, 'A', 0x07}, {80, 1, 'B', 0x07}}},
        {"position row;column", "\x1b[3;10HX", 3, {{10, 3, 'X', 0x07}}},
        {"f is H", "\x1b[2;4fX", 2, {{4, 2, 'X', 0x07}}},
        {"missing parameters are 1", "\x1b[;5HA\x1b[2HB\x1b[HC", 2, {{1, 1, 'C', 0x07}, {6, 1, ' ', 0x07}, {5, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}},
        {"a column past 80 is 80", "\x1b[1;200HX", 1, {{80, 1, 'X', 0x07}}},
        {"save and restore", "AB\x1b[sCD\x1b[uX", 1, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 1, 'X', 0x07}, {4, 1, 'D', 0x07}}},
        {"restore across rows", "\x1b[5;5H\x1b[s\x1b[HA\x1b[uB", 5, {{1, 1, 'A', 0x07}, {5, 5, 'B', 0x07}}},
        {"a cursor sent far down stays within 10000 rows", "\x1b[9999B\x1b[9999BX", 10000, {{1, 10000, 'X', 0x07}}},
    });
}

TEST(Ansi, Erasing)
{
    // Erasing with the default attribute drops rows, so the 2J case after a foreground colour ends
    // with 0 rows. With a background or blink in effect, the erase writes blanks in that attribute
    // and fills a 25-row screen: 0x17 after 44, 0x87 after blink.
    RunCases({
        {"2J clears everything and goes home", "junk\r\nmore\x1b[2JX", 1, {{1, 1, 'X', 0x07}, {2, 1, ' ', 0x07}}},
        {"2J leaves nothing to show", "junk\x1b[31m\x1b[2J", 0, {}},
        {"2J after a background colour clears the screen to it", "junk\x1b[44m\x1b[2JX", 25,
         {{1, 1, 'X', 0x17}, {2, 1, ' ', 0x17}, {80, 25, ' ', 0x17}}},
        {"and after blink", "\x1b[5m\x1b[2J", 25, {{40, 12, ' ', 0x87}}},
        {"J erases from the cursor to the end", "AAAA\r\nBBBB\x1b[1;3H\x1b[JX", 1,
         {{2, 1, 'A', 0x07}, {3, 1, 'X', 0x07}, {4, 1, ' ', 0x07}}},
        {"1J erases from the start to the cursor", "AAAA\r\nBBBB\x1b[2;2H\x1b[44m\x1b[1J", 2,
         {{1, 1, ' ', 0x17}, {80, 1, ' ', 0x17}, {2, 2, ' ', 0x17}, {3, 2, 'B', 0x07}}},
        {"K erases to the end of the line in the current colours", "ABCDEF\x1b[1;3H\x1b[44m\x1b[K", 1,
         {{2, 1, 'B', 0x07}, {3, 1, ' ', 0x17}, {80, 1, ' ', 0x17}}},
        {"1K erases from the start of the line", "ABCDEF\x1b[1;3H\x1b[1K", 1,
         {{3, 1, ' ', 0x07}, {4, 1, 'D', 0x07}}},
        {"2K erases the line", "ABCDEF\x1b[1;3H\x1b[2K", 1, {{1, 1, ' ', 0x07}, {6, 1, ' ', 0x07}}},
        {"an erased row counts as shown", "A\r\n\x1b[41m\x1b[K", 2, {{1, 2, ' ', 0x47}}},
    });
}

TEST(Ansi, LinesTabsAndWrapping)
{
    // Wrapping is immediate: the 81st character goes to row 2, so a CR LF right after a full row
    // moves on to row 3. Tab stops are columns 9, 17 and so on; a tab from column 75 finds no stop
    // left and wraps to column 1 of the next row.
    RunCases({
        {"column 80 wraps at once", Repeat('x', 80) + "Y", 2, {{80, 1, 'x', 0x07}, {1, 2, 'Y', 0x07}}},
        {"CR LF after a full row leaves an empty row", Repeat('x', 80) + "\r\nY", 3, {{1, 2, ' ', 0x07}, {1, 3, 'Y', 0x07}}},
        {"a full last row adds no row", Repeat('x', 80), 1, {{80, 1, 'x', 0x07}}},
        {"CR returns", "ABC\rX", 1, {{1, 1, 'X', 0x07}, {2, 1, 'B', 0x07}}},
        {"LF alone starts a new line", "AB\nC", 2, {{1, 2, 'C', 0x07}, {2, 2, ' ', 0x07}}},
        {"tabs stop every 8 columns", "\tA\r\n1234567\tB\r\n12345678\tC", 3,
         {{9, 1, 'A', 0x07}, {9, 2, 'B', 0x07}, {17, 3, 'C', 0x07}}},
        {"a tab past the last stop wraps", "\x1b[1;75H\tX", 2, {{1, 2, 'X', 0x07}}},
        {"trailing line ends add no rows", "A\r\n\r\n", 1, {{1, 1, 'A', 0x07}}},
        {"leading ones do", "\r\n\r\nA", 3, {{1, 1, ' ', 0x07}, {1, 3, 'A', 0x07}}},
        {"1Ah ends the text", "AB\x1a" "CD", 1, {{2, 1, 'B', 0x07}, {3, 1, ' ', 0x07}}},
        {"nothing at all", "", 0, {}},
        {"other control bytes are glyphs", "\x01\x07\x08\x7f\xdb", 1,
         {{1, 1, 0x01, 0x07}, {2, 1, 0x07, 0x07}, {3, 1, 0x08, 0x07}, {4, 1, 0x7F, 0x07}, {5, 1, 0xDB, 0x07}}},
    });
}

// Parameters past the sixteenth are dropped; digits never run on into the last one.
TEST(Ansi, ParametersStayInBounds)
{
    // Fifteen semicolons put "4" in the sixteenth slot and "1" in the dropped seventeenth, so the
    // cell stays 0x07 rather than a bright 0x0F. Sixteen semicolons put all ten digits in a
    // dropped slot, and the final H still acts with its parameters read as 1.
    RunCases({
        {"a seventeenth parameter is dropped", "\x1b[" + Repeat(';', 15) + "4;1mX", 1, {{1, 1, 'X', 0x07}}},
        {"sixteen parameters are read", "\x1b[" + Repeat(';', 15) + "41mX", 1, {{1, 1, 'X', 0x47}}},
        {"ten digits after sixteen empty ones", "\x1b[" + Repeat(';', 16) + Repeat('4', 10), 0, {}},
        {"and the sequence still acts", "\x1b[" + Repeat(';', 16) + Repeat('4', 10) + "HX", 1, {{1, 1, 'X', 0x07}}},
        {"a huge number is 9999", "\x1b[" + Repeat('9', 40) + "BX", 10000, {{1, 10000, 'X', 0x07}}},
    });
}

TEST(Ansi, UnknownSequencesAreSkipped)
{
    // Only ESC followed by '[' starts a sequence here. A lone ESC vanishes, a control byte such as
    // CR ends a sequence and still acts, and a sequence cut off by the end of the text draws
    // nothing.
    RunCases({
        {"other finals and private markers", "A\x1b[?25lB\x1b[=7hC\x1b[10;20rD\x1b[6nE\x1b[1;2;3zF", 1,
         {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 1, 'C', 0x07}, {4, 1, 'D', 0x07}, {5, 1, 'E', 0x07}, {6, 1, 'F', 0x07}}},
        {"a private marker keeps SGR from acting", "\x1b[?31mA", 1, {{1, 1, 'A', 0x07}}},
        {"a lone ESC is dropped", "A\x1b" "B", 1, {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}},
        {"a control byte breaks a sequence off", "A\x1b[12\r\nB", 2, {{1, 2, 'B', 0x07}}},
        {"a sequence cut by the end of the text", "A\x1b[3", 1, {{1, 1, 'A', 0x07}, {2, 1, ' ', 0x07}}},
        {"1Ah inside a sequence ends the text", "A\x1b[3\x1a" "B", 1, {{2, 1, ' ', 0x07}}},
    });
}

} // namespace
