// Draws the demo document's pages into a directory: the menu (menu.ans), the
// CP437 glyph table (glyphs.bin), the palette of all 256 attributes (palette.bin)
// and the keys and mouse page (keys.ans). The About page is about.txt, written by
// hand. Also the page of the second, smaller demo: iCE colours (ice.ans), drawn
// for bright backgrounds. Everything here is drawn by this program; nothing is
// copied from anywhere.
//
// Usage: tessera-demo-art DIRECTORY
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "console/cells.h"
#include "tools/pack/sauce.h"

namespace {

// Goes into the Date field of every SAUCE record that Sauce builds, so all five files carry the
// same stamp.
constexpr char DrawnOn[] = "20261212";

// The menu's items stand on these rows, in these columns; demo/CMakeLists.txt
// places the hotspots of sections 2-5 on them.
constexpr int ItemFirstRow = 12;
// Each item's shadow takes the row below it, so a step of 2 keeps one item's shadow from landing
// on the next item's bar: items at 12, 14, 16 and 18 have shadows on 13, 15, 17 and 19.
constexpr int ItemRowStep = 2;
// The bar runs from 16 to 63, which is 48 columns, and its right-hand shadow goes in column 64.
constexpr int ItemFirstColumn = 16;
constexpr int ItemLastColumn = 63;

// CP437 glyphs
constexpr uint8_t FullBlock = 0xDB, UpperHalf = 0xDF, LowerHalf = 0xDC, LeftHalf = 0xDD, RightHalf = 0xDE;
constexpr uint8_t LightShade = 0xB0, MediumShade = 0xB1, DarkShade = 0xB2;
constexpr uint8_t Pointer = 0x10, MiddleDot = 0xFA, SmallSquare = 0xFE;

// Attributes: background in the high digit, foreground in the low one.
constexpr uint8_t Plain = 0x07, Dim = 0x08, Bright = 0x0F, Yellow = 0x0E, Cyan = 0x0B;
constexpr uint8_t Bar = 0x1F, Keycap = 0x70;

// A page of 80-column rows that grows downwards as it is drawn on. Columns and
// rows count from 1, as on the screen.
class Page {
public:
    // Puts outside columns 1 to 80 or above row 1 are dropped, so text that runs off the right
    // edge is clipped. A put below the last row first adds blank rows (spaces in Plain), so the
    // page is as tall as its lowest put.
    void Put(int column, int row, uint8_t character, uint8_t attribute)
    {
        if (column < 1 || column > ScreenColumns || row < 1)
            return;
        while (static_cast<int>(rows_.size()) < row)
            rows_.push_back(BlankRow());
        rows_[row - 1].Cells[column - 1] = Cell{character, attribute};
    }
    // Puts one byte per column with no wrapping, so characters past column 80 are lost.
    void Text(int column, int row, const std::string& text, uint8_t attribute)
    {
        for (size_t i = 0; i < text.size(); ++i)
            Put(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attribute);
    }
    // For a 20-character text the start is (80 - 20) / 2 + 1 = 31, so it covers columns 31 to 50.
    // A text longer than 80 starts left of column 1 and loses its ends on both sides.
    void Centre(int row, const std::string& text, uint8_t attribute)
    {
        Text((ScreenColumns - static_cast<int>(text.size())) / 2 + 1, row, text, attribute);
    }
    void Fill(int first, int last, int row, uint8_t character, uint8_t attribute)
    {
        for (int column = first; column <= last; ++column)
            Put(column, row, character, attribute);
    }
    // Rows come out top to bottom, each holding ScreenColumns cells. Ansi, Bin and main's row
    // counts all read them from here.
    const std::vector<Row>& Rows() const { return rows_; }

private:
    static Row BlankRow()
    {
        Row row;
        for (Cell& cell : row.Cells)
            cell = Cell{' ', Plain};
        return row;
    }
    // Starts empty and grows only through Put.
    std::vector<Row> rows_;
};

// The heading bar of a page: its name on the left, the way back on the right.
void Heading(Page& page, const std::string& name)
{
    // The whole of row 1 becomes bar, so the page is at least one row tall even before anything
    // else is drawn.
    page.Fill(1, ScreenColumns, 1, ' ', Bar);
    page.Text(2, 1, name, Bar);
    std::string back = "Esc: back to the menu";
    // The 21-character text starts at 80 - 21 = 59, so it ends at column 79 and leaves column 80
    // as bar. Its attribute keeps the bar's background digit 1.
    page.Text(ScreenColumns - static_cast<int>(back.size()), 1, back, 0x17);
}

// A row of mosaic tiles: each cell an upper half block, so two tiles a cell.
void Mosaic(Page& page, int row, uint32_t seed)
{
    static const uint8_t Foregrounds[] = {0x1, 0x9, 0x3, 0xB, 0x5, 0xD, 0x6, 0xE, 0x2, 0xA};
    static const uint8_t Backgrounds[] = {0x1, 0x3, 0x5, 0x6, 0x2, 0x0};
    for (int column = 1; column <= ScreenColumns; ++column) {
        // A linear congruential step on a copy of the seed. The same seed always gives the same
        // row, and a different seed gives a different pattern (the menu uses 7 and 11).
        seed = seed * 1103515245u + 12345u;
        // Different bit ranges of the seed pick the foreground (top half) and the background
        // (bottom half), so the two halves of a cell vary separately.
        uint8_t foreground = Foregrounds[(seed >> 16) % sizeof Foregrounds];
        uint8_t background = Backgrounds[(seed >> 8) % sizeof Backgrounds];
        page.Put(column, row, UpperHalf, static_cast<uint8_t>(background << 4 | foreground));
    }
}

// ---- Writing the files -----------------------------------------------------------

// PC colour to ANSI colour; the mapping is its own inverse.
constexpr char AnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string Rendition(uint8_t attribute)
{
    // Starts from a reset, so no bright or blink bit left over from the previous cell survives.
    std::string sgr = "\x1b[0;";
    if (attribute & 0x08)
        sgr += "1;";
    if (attribute & 0x80)
        sgr += "5;";
    // Attribute 1Fh gives ESC[0;1;37;44m. Bit 3 adds 1, foreground 7 maps to 37, and background 1
    // maps through AnsiDigit to 44.
    sgr += std::string("3") + AnsiDigit[attribute & 7] + ";4" + AnsiDigit[(attribute >> 4) & 7] + "m";
    return sgr;
}

// The page as ANSI: a rendition only where the attribute changes, trailing black
// blanks left out; a row that fills all 80 columns wraps by itself, any other
// ends with CR LF.
// Bytes that ANSI text reads as controls, not as glyphs.
bool CanStandInAnsi(uint8_t character)
{
    // Bytes 09h, 0Ah, 0Dh, 1Ah and 1Bh would be read as tab, line ends, end of text or an escape,
    // so Ansi refuses them rather than write them as glyphs.
    return character != 0x09 && character != 0x0A && character != 0x0D && character != 0x1A && character != 0x1B;
}

std::vector<uint8_t> Ansi(const Page& page)
{
    // The reset comes before the clear, so the page starts on a cleared screen in default colours.
    std::string text = "\x1b[0m\x1b[2J";
    // Taken as the state ESC[0m leaves, so leading Plain cells need no rendition. The value
    // carries across rows, so a row that starts in the previous row's attribute writes none
    // either.
    uint8_t current = Plain;
    for (const Row& row : page.Rows()) {
        // last is a 0-based index. A row with nothing but black blanks ends at -1 and writes only
        // CR LF.
        int last = ScreenColumns - 1;
        // Only the background and blink nibble matter for a blank, because a space shows no
        // foreground. A space on blue, or a blinking blank, is kept.
        while (last >= 0 && row.Cells[last].Character == ' ' && (row.Cells[last].Attribute & 0xF0) == 0)
            --last;
        for (int column = 0; column <= last; ++column) {
            const Cell& cell = row.Cells[column];
            if (!CanStandInAnsi(cell.Character))
                throw std::invalid_argument("a control character that ANSI text cannot carry");
            if (cell.Attribute != current)
                text += Rendition(current = cell.Attribute);
            text += static_cast<char>(cell.Character);
        }
        // A row whose last cell is kept has filled 80 columns and wraps on its own. Adding CR LF
        // there would leave an empty line after it.
        if (last < ScreenColumns - 1)
            text += "\r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bin(const Page& page)
{
    // Copies the rows' memory as it stands, sizeof(Row) bytes per row. The glyph table goes out
    // this way because its cells hold codes such as 0Ah and 1Bh that Ansi would refuse.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(page.Rows().data());
    return std::vector<uint8_t>(bytes, bytes + page.Rows().size() * sizeof(Row));
}

// Rows count only for ANSI. Binary callers pass 0 because a BIN record carries no height.
SauceRecord Sauce(const std::string& title, bool binary, size_t rows, uint8_t flags = 0)
{
    SauceRecord sauce;
    sauce.Flags = flags;
    sauce.Title = title;
    sauce.Author = "Tessera developers";
    sauce.Group = "Tessera";
    sauce.Date = DrawnOn;
    if (binary) {
        sauce.DataType = SauceBinaryText;
        // SAUCE gives a BinaryText file's width as half its columns in FileType, so 80 columns are
        // stored as 40.
        sauce.FileType = ScreenColumns / 2;
    } else {
        sauce.DataType = SauceCharacter;
        sauce.FileType = SauceFileAnsi;
        // Info[0] and Info[1] give an ANSI file's width and its height in rows, as measured on the
        // page.
        sauce.Info[0] = ScreenColumns;
        sauce.Info[1] = static_cast<uint16_t>(rows);
    }
    return sauce;
}

bool WriteFile(const std::string& path, std::vector<uint8_t> bytes, const SauceRecord& sauce)
{
    // bytes is the caller's vector taken by value, so the record is added to this copy just before
    // it is written.
    AppendSauce(bytes, sauce);
    FILE* file = fopen(path.c_str(), "wb");
    bool written = file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // A failed close also counts as a failed write, since buffered bytes may not have reached the
    // file.
    if (file != nullptr && fclose(file) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "tessera-demo-art: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return written;
}

// ---- The menu ------------------------------------------------------------------

// The title's letters, five by five; each set square becomes two full blocks.
struct Letter {
    // Five rows of five characters each. Only '#' is drawn, and any other character leaves the
    // cell untouched.
    const char* Shape[5];
    uint8_t Colour;  // the top rows; the bottom row takes the darker twin
};

// Seven letters, matching the count of 7 that DrawTitle loops over.
const Letter Title[] = {
    {{"#####", "..#..", "..#..", "..#..", "..#.."}, 0x0C},
    {{"#####", "#....", "####.", "#....", "#####"}, 0x0E},
    {{".####", "#....", ".###.", "....#", "####."}, 0x0A},
    {{".####", "#....", ".###.", "....#", "####."}, 0x0B},
    {{"#####", "#....", "####.", "#....", "#####"}, 0x09},
    {{"####.", "#...#", "####.", "#..#.", "#...#"}, 0x0D},
    {{".###.", "#...#", "#####", "#...#", "#...#"}, 0x0F},
};

void DrawTitle(Page& page, int top)
{
    // Letter i starts at column 3 + 11i. The last letter starts at 69, and its rightmost square
    // plus shadow reaches column 79, still on the page.
    constexpr int LetterColumns = 11;  // 10 for the letter, 1 between letters
    constexpr int Left = 3;
    // The shadow first, one down and one right; the letters cover what they overlap.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 7; ++i) {
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 5; ++x) {
                    if (Title[i].Shape[y][x] != '#')
                        continue;
                    // Each square is two cells wide, so x steps by 2 to keep the letters square on
                    // a screen whose cells are about twice as tall as they are wide.
                    int column = Left + i * LetterColumns + 2 * x;
                    int row = top + y;
                    if (pass == 0) {
                        page.Put(column + 1, row + 1, MediumShade, Dim);
                        page.Put(column + 2, row + 1, MediumShade, Dim);
                    } else {
                        // Masking with 7 clears the bright bit, so 0Ch becomes 04h on the bottom
                        // row.
                        uint8_t colour = y == 4 ? static_cast<uint8_t>(Title[i].Colour & 7) : Title[i].Colour;
                        page.Put(column, row, FullBlock, colour);
                        page.Put(column + 1, row, FullBlock, colour);
                    }
                }
            }
        }
    }
}

struct MenuItem {
    const char* Name;
    const char* About;
};

// Four items, matching the count of 4 that Menu loops over and the rows at which ItemFirstRow and
// ItemRowStep place them.
const MenuItem Items[] = {
    {"Glyph table", "all 256 CP437 characters"},
    {"Palette", "16 x 16 colours, with blink"},
    {"Keys and mouse", "how to move around"},
    {"About", "what it is, how to make one"},
};

Page Menu()
{
    Page page;
    Mosaic(page, 1, 7);
    DrawTitle(page, 3);
    // The title takes rows 3 to 7 and its shadow reaches row 8, so this line on row 10 sits below
    // both.
    page.Centre(10, "text-mode art that shows itself: one file, nothing to install", Plain);
    for (int i = 0; i < 4; ++i) {
        int row = ItemFirstRow + ItemRowStep * i;
        page.Fill(ItemFirstColumn, ItemLastColumn, row, ' ', Bar);
        // Column 17 holds the pointer glyph, the name starts at 19, and the description starts at
        // 36 in the bar's background.
        page.Put(ItemFirstColumn + 1, row, Pointer, 0x1E);
        page.Text(ItemFirstColumn + 3, row, Items[i].Name, Bar);
        page.Text(ItemFirstColumn + 20, row, Items[i].About, 0x17);
        // A shadow to the right and below, as buttons had them.
        page.Put(ItemLastColumn + 1, row, LowerHalf, Dim);
        page.Fill(ItemFirstColumn + 1, ItemLastColumn + 1, row + 1, UpperHalf, Dim);
    }
    page.Centre(21, "Click an item to open it. Esc or the right button comes back here.", Plain);
    page.Centre(22, "Up, Down, PgUp, PgDn, Home and End scroll while held. R reloads. Esc quits.", Dim);
    // The mosaic on row 25 makes the menu exactly 25 rows, one screen.
    Mosaic(page, 25, 11);
    return page;
}

// ---- The glyph table -----------------------------------------------------------

// A box of two by two cells in one line style. glyphs: corners and joins in the
// order top-left, horizontal, top join, top-right, vertical, left join, cross,
// right join, bottom-left, bottom join, bottom-right.
void Box(Page& page, int left, int top, const uint8_t (&glyphs)[11], uint8_t attribute)
{
    const uint8_t* g = glyphs;
    // Rows 0, 2 and 4 hold the joins of the top, middle and bottom lines. Rows 1 and 3 hold only
    // verticals.
    const uint8_t rows[5][3] = {{g[0], g[2], g[3]}, {g[4], g[4], g[4]}, {g[5], g[6], g[7]}, {g[4], g[4], g[4]}, {g[8], g[9], g[10]}};
    for (int y = 0; y < 5; ++y) {
        bool across = y % 2 == 0;
        for (int x = 0; x < 9; ++x) {
            bool join = x % 4 == 0;
            // Joins fall at x = 0, 4 and 8 and are picked by x / 4. Between joins, even rows take
            // the horizontal and odd rows a blank. For example, y = 2 and x = 4 gives g[6], the
            // cross.
            uint8_t character = join ? rows[y][x / 4] : across ? g[1] : ' ';
            page.Put(left + x, top + y, character, attribute);
        }
    }
}

Page Glyphs()
{
    static const char Hex[] = "0123456789ABCDEF";
    Page page;
    Heading(page, "CP437 glyph table");
    page.Text(2, 3, "Every character code, 00h to FFh, as the viewer draws it. A question mark or", Plain);
    page.Text(2, 4, "an empty box in place of a shape means the terminal's font lacks that glyph.", Plain);
    for (int low = 0; low < 16; ++low) {
        page.Put(8 + 4 * low, 6, '_', Yellow);
        // Each header sits above the middle of its column's cell. Low digit 1 puts '_' at 12 and
        // '1' at 13.
        page.Put(9 + 4 * low, 6, static_cast<uint8_t>(Hex[low]), Yellow);
    }
    for (int high = 0; high < 16; ++high) {
        int row = 7 + high;
        page.Put(3, row, static_cast<uint8_t>(Hex[high]), Yellow);
        page.Put(4, row, '_', Yellow);
        for (int low = 0; low < 16; ++low) {
            page.Fill(7 + 4 * low, 9 + 4 * low, row, ' ', Bar);
            // Code 41h has high digit 4 and low digit 1, so it goes on row 11, column 12, centred
            // in its bar cell spanning 11 to 13.
            page.Put(8 + 4 * low, row, static_cast<uint8_t>(high * 16 + low), Bar);
        }
    }

    page.Text(2, 24, "Lines, shades and half blocks: joins must meet, blocks must fill their cells.", Plain);
    static const uint8_t Single[11] = {0xDA, 0xC4, 0xC2, 0xBF, 0xB3, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9};
    static const uint8_t Double[11] = {0xC9, 0xCD, 0xCB, 0xBB, 0xBA, 0xCC, 0xCE, 0xB9, 0xC8, 0xCA, 0xBC};
    static const uint8_t DoubleAcross[11] = {0xD5, 0xCD, 0xD1, 0xB8, 0xB3, 0xC6, 0xD8, 0xB5, 0xD4, 0xCF, 0xBE};
    static const uint8_t DoubleDown[11] = {0xD6, 0xC4, 0xD2, 0xB7, 0xBA, 0xC7, 0xD7, 0xB6, 0xD3, 0xD0, 0xBD};
    // The four boxes stand 12 columns apart, from 3 to 47, on rows 26 to 30.
    Box(page, 3, 26, Single, Plain);
    Box(page, 15, 26, Double, Cyan);
    Box(page, 27, 26, DoubleAcross, Yellow);
    Box(page, 39, 26, DoubleDown, 0x0A);
    const uint8_t ramp[] = {' ', LightShade, MediumShade, DarkShade, FullBlock};
    for (int i = 0; i < 5; ++i) {
        // Five steps of three cells from column 52, in Plain on row 26 and in 1Eh on row 27, show
        // each shade against two backgrounds.
        page.Fill(52 + 3 * i, 54 + 3 * i, 26, ramp[i], Plain);
        page.Fill(52 + 3 * i, 54 + 3 * i, 27, ramp[i], 0x1E);
    }
    for (int i = 0; i < 7; ++i) {
        page.Put(52 + 2 * i, 29, UpperHalf, 0x4E);
        page.Put(53 + 2 * i, 29, LowerHalf, 0x4E);
        page.Put(52 + 2 * i, 30, LeftHalf, 0x2F);
        page.Put(53 + 2 * i, 30, RightHalf, 0x2F);
    }

    page.Text(2, 32, "All 256 codes by number: hexadecimal, decimal, glyph.", Plain);
    for (int code = 0; code < 256; ++code) {
        // Eight lists of 32 codes, 10 columns apart, on rows 34 to 65. Code 65 goes to column 22,
        // row 35: hex at 22, decimal at 25, glyph at 29.
        int column = 2 + 10 * (code / 32);
        int row = 34 + code % 32;
        char number[16];
        snprintf(number, sizeof number, "%02X", code);
        page.Text(column, row, number, Cyan);
        snprintf(number, sizeof number, "%3d", code);
        page.Text(column + 3, row, number, 0x03);
        page.Put(column + 7, row, static_cast<uint8_t>(code), Bright);
    }
    return page;
}

// ---- The palette ---------------------------------------------------------------

Page Palette()
{
    static const char* const Names[16] = {
        "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
        "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
    };
    static const char* const Values[16] = {
        "000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
        "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF",
    };
    Page page;
    Heading(page, "Palette: all 256 attributes");
    page.Text(2, 3, "Each cell shows its attribute: the high digit is the background, the low", Plain);
    page.Text(2, 4, "digit the foreground. From 80 on, bit 7 is set and the cell blinks, as on a", Plain);
    page.Text(2, 5, "PC in its usual mode. Under each number the shades mix the two colours.", Plain);
    for (int attribute = 0; attribute < 256; ++attribute) {
        // Sixteen cells of five columns fill 1 to 80. Attribute 4Eh lands at column 71, row 15,
        // with its shades on row 16.
        int column = 1 + 5 * (attribute % 16);
        int row = 7 + 2 * (attribute / 16);
        char number[8];
        // The number is printed in its own attribute, so each cell shows its colour pair by
        // example.
        snprintf(number, sizeof number, " %02X  ", attribute);
        page.Text(column, row, number, static_cast<uint8_t>(attribute));
        const uint8_t shades[5] = {' ', DarkShade, MediumShade, LightShade, ' '};
        for (int i = 0; i < 5; ++i)
            page.Put(column + i, row + 1, shades[i], static_cast<uint8_t>(attribute));
    }
    page.Text(2, 40, "The sixteen colours as the VGA palette has them (brown is AA5500, not dark", Plain);
    page.Text(2, 41, "yellow). Compare them with what your terminal shows:", Plain);
    for (int colour = 0; colour < 16; ++colour) {
        int column = colour < 8 ? 3 : 43;
        int row = 43 + colour % 8;
        page.Fill(column, column + 3, row, FullBlock, static_cast<uint8_t>(colour));
        char line[48];
        // The line is at most 25 characters: 2 + 2 + 14 + 1 + 6.
        snprintf(line, sizeof line, "%2d  %-14s %s", colour, Names[colour], Values[colour]);
        page.Text(column + 5, row, line, Plain);
    }
    return page;
}

// ---- Keys and mouse ------------------------------------------------------------

// Keycaps side by side from column 3, then what they do from column 24.
void KeyLine(Page& page, int row, const std::vector<std::string>& keys, const std::string& action)
{
    int column = 3;
    for (const std::string& key : keys) {
        page.Text(column, row, " " + key + " ", Keycap);
        // Each cap is the key padded by a space on each side, and the next one starts after one
        // gap. Up takes 3 to 6 and Down starts at 8.
        column += static_cast<int>(key.size()) + 3;
    }
    // Every key group in Keys ends before column 24, so caps and actions do not overlap.
    page.Text(24, row, action, Plain);
}

Page Keys()
{
    constexpr int LastRow = 60;
    Page page;
    Heading(page, "Keys and mouse");
    page.Text(2, 3, "Keys", Bright);
    KeyLine(page, 5, {"Up", "Down"}, "scroll a line; held down, they keep scrolling");
    KeyLine(page, 7, {"PgUp", "PgDn"}, "scroll twice as fast while held down");
    KeyLine(page, 9, {"Home", "End"}, "jump to the first screen, to the last screen");
    KeyLine(page, 11, {"Esc"}, "back to the menu; on the menu, quit");
    KeyLine(page, 13, {"R"}, "reload the page you are looking at");
    page.Text(2, 15, "Mouse", Bright);
    page.Text(3, 17, "pointer on the top line", Cyan);
    page.Text(33, 17, "scrolls up while it rests there", Plain);
    page.Text(3, 18, "pointer on the bottom line", Cyan);
    page.Text(33, 18, "scrolls down while it rests there", Plain);
    page.Text(3, 19, "left button on a menu item", Cyan);
    page.Text(33, 19, "opens its page", Plain);
    page.Text(3, 20, "right button", Cyan);
    page.Text(33, 20, "back to the menu; on the menu, quit", Plain);
    page.Text(2, 22, "On the way out the terminal is put back as it was, two lines say goodbye", Plain);
    page.Text(2, 23, "and the exit status is 154.", Plain);
    page.Text(2, 25, "Try it: this page runs to row 60. Hold Down, then press End and Home, or", Yellow);
    page.Text(2, 26, "rest the pointer on the bottom line and watch the tile walk across.", Yellow);
    for (int row = 28; row <= LastRow; ++row) {
        char number[8];
        snprintf(number, sizeof number, "%3d", row);
        page.Text(2, row, number, Dim);
        page.Fill(6, ScreenColumns - 1, row, MiddleDot, Dim);
        // Moves two columns per row, so the tile runs from column 6 on row 28 to column 70 on row
        // 60.
        int tile = 6 + (row - 28) * 2;
        // Foregrounds 8 to 15 on black, cycling every eight rows.
        page.Put(tile, row, SmallSquare, static_cast<uint8_t>(0x08 + row % 8));
        page.Put(tile + 1, row, SmallSquare, static_cast<uint8_t>(0x08 + row % 8));
    }
    // Fills over that row's dots and tile with a line, and the closing text then covers part of
    // it.
    page.Fill(6, ScreenColumns - 1, LastRow, 0xC4, Plain);
    page.Text(10, LastRow, " the end: Home goes back to the top ", Bright);
    return page;
}

// ---- iCE colours ----------------------------------------------------------------

// Sixteen backgrounds, bits 4-7 of the attribute: drawn for a display that shows
// bit 7 as background colours 8-15, as the SAUCE record of ice.ans says.
Page Ice()
{
    static const char* const Names[16] = {
        "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
        "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
    };
    Page page;
    page.Fill(1, ScreenColumns, 1, ' ', 0x9F);  // bright blue: bit 7 set
    page.Text(2, 1, "iCE colours: sixteen backgrounds", 0x9F);
    page.Text(ScreenColumns - 9, 1, "Esc: quit", 0x9E);
    page.Text(2, 3, "Much ANSI art is drawn for bright backgrounds: attribute bit 7 selects", Plain);
    page.Text(2, 4, "background colours 8-15 instead of blink. This page's SAUCE record says so,", Plain);
    page.Text(2, 5, "the packer carries that into the container, and the viewer sets the display", Plain);
    page.Text(2, 6, "for it: the lower eight swatches stand still in bright colours.", Plain);
    for (int colour = 0; colour < 16; ++colour) {
        int column = colour < 8 ? 3 : 43;
        int row = 8 + 2 * (colour % 8);
        // Colours 8 to 15 set bit 7 instead of a fourth background bit. Colour 9 gives (1 << 4) |
        // 80h = 90h.
        uint8_t background = static_cast<uint8_t>((colour & 7) << 4 | (colour & 8 ? 0x80 : 0));
        // Colour 7 and colours 10 to 15 take a black label, the rest white (0Fh).
        uint8_t label = static_cast<uint8_t>(background | (colour == 7 || colour >= 10 ? 0x00 : 0x0F));
        char text[40];
        snprintf(text, sizeof text, " %2d  %-14s", colour, Names[colour]);
        page.Fill(column, column + 35, row, ' ', background);
        page.Text(column, row, text, label);
    }
    for (int column = 1; column <= ScreenColumns; ++column) {  // a band of all sixteen, in half blocks
        // Five columns per index, so columns 1 to 5 give 0 and 76 to 80 give 15. Column 41 gives
        // left 8 and right 7, so the attribute is 87h: colour 8 below and colour 7 above.
        int left = (column - 1) * 16 / ScreenColumns, right = 15 - left;
        page.Put(column, 25, UpperHalf, static_cast<uint8_t>((left & 7) << 4 | (left & 8 ? 0x80 : 0) | right));
    }
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 for a wrong argument count, which is kept apart from the 1 used for file
    // errors.
    if (argc != 2) {
        fprintf(stderr, "usage: tessera-demo-art DIRECTORY\n");
        return 2;
    }
    std::string directory = argv[1];
    // An existing directory is accepted and its files are overwritten. The mode 0777 is narrowed
    // by the process umask.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "tessera-demo-art: cannot make %s: %s\n", directory.c_str(), strerror(errno));
        return 1;
    }
    // All five pages are drawn before anything is written, so an exception from Ansi leaves no
    // file half-written.
    Page menu = Menu(), glyphs = Glyphs(), palette = Palette(), keys = Keys(), ice = Ice();
    // The && chain stops at the first failed write, and the files after it are not attempted. Only
    // ice.ans gets SauceNonBlink, which tells a reader that bit 7 selects bright backgrounds.
    bool written = WriteFile(directory + "/menu.ans", Ansi(menu), Sauce("Tessera demo", false, menu.Rows().size())) &&
                   WriteFile(directory + "/glyphs.bin", Bin(glyphs), Sauce("CP437 glyph table", true, 0)) &&
                   WriteFile(directory + "/palette.bin", Bin(palette), Sauce("Palette", true, 0)) &&
                   WriteFile(directory + "/keys.ans", Ansi(keys), Sauce("Keys and mouse", false, keys.Rows().size())) &&
                   WriteFile(directory + "/ice.ans", Ansi(ice),
                             Sauce("iCE colours", false, ice.Rows().size(), SauceNonBlink));
    // Exits with 0 only when all five files were written.
    return written ? 0 : 1;
}
