// Cells to terminal bytes: the glyphs, the colours, and what a paint sends. A small
// terminal model (absolute moves, SGR, scroll region, scrolls, UTF-8, no autowrap)
// checks that what is sent makes the screen the viewer asked for.
#include <gtest/gtest.h>

#include <iconv.h>
#include <string.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/posix/terminal_output.h"

namespace {

std::string Glyph(uint8_t character)
{
    char utf8[3];
    return std::string(utf8, GlyphUtf8(character, utf8));
}

// Code page 437 as a PC's screen shows it, blanks at 00h, 20h and FFh.
const char* const Cp437 =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// Splits UTF-8 text into code points.
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            point = point << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += static_cast<size_t>(length);
    }
    return points;
}

TEST(TerminalOutput, GlyphTableIsCodePage437WithItsGraphicControls)
{
    std::string expected;
    for (int character = 0; character < 256; ++character)
        expected += Glyph(static_cast<uint8_t>(character));
    EXPECT_EQ(expected, Cp437);
    ASSERT_EQ(CodePoints(Cp437).size(), 256u);
}

TEST(TerminalOutput, UpperHalfAgreesWithTheSystemsCodePage437)
{
    iconv_t convert = iconv_open("UTF-8", "CP437");
    ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1));
    for (int character = 0x80; character < 0xFF; ++character) {
        char in = static_cast<char>(character);
        char out[8];
        char* inPointer = &in;
        char* outPointer = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
        EXPECT_EQ(Glyph(static_cast<uint8_t>(character)), std::string(out, outPointer)) << std::hex << character;
    }
    iconv_close(convert);
}

TEST(TerminalOutput, NoCharacterValueBecomesAControlCode)
{
    for (int character = 0; character < 256; ++character) {
        std::vector<uint32_t> points = CodePoints(Glyph(static_cast<uint8_t>(character)));
        ASSERT_EQ(points.size(), 1u);
        EXPECT_FALSE(points[0] < 0x20 || (points[0] >= 0x7F && points[0] < 0xA0)) << std::hex << character;
    }
}

// The xterm 256-colour palette's fixed part: the 6x6x6 cube and 24 greys.
void Palette256(int index, int rgb[3])
{
    static const int Levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (index - 232);
        return;
    }
    index -= 16;
    rgb[0] = Levels[index / 36];
    rgb[1] = Levels[index / 6 % 6];
    rgb[2] = Levels[index % 6];
}

TEST(TerminalOutput, Palette256EntriesAreTheNearestToTheVgaColours)
{
    for (int colour = 0; colour < 16; ++colour) {
        int best = 16, bestDistance = 1 << 30;
        for (int index = 16; index < 256; ++index) {
            int rgb[3];
            Palette256(index, rgb);
            int distance = 0;
            for (int i = 0; i < 3; ++i)
                distance += (rgb[i] - VgaPalette[colour][i]) * (rgb[i] - VgaPalette[colour][i]);
            if (distance < bestDistance)
                best = index, bestDistance = distance;
        }
        EXPECT_EQ(NearestPalette256[colour], best) << "colour " << colour;
    }
    EXPECT_EQ(VgaPalette[6][1], 0x55) << "brown, not dark yellow";
}

// ---- Painting --------------------------------------------------------------------

// Output goes to a temporary file; Take() returns what was written since the last call.
class Sink {
public:
    Sink() : file_(tmpfile()) { output.File = fileno(file_); }
    ~Sink() { fclose(file_); }
    std::string Take()
    {
        Flush(&output);
        off_t end = lseek(output.File, 0, SEEK_END);
        std::string bytes(static_cast<size_t>(end - read_), '\0');
        ssize_t got = pread(output.File, bytes.data(), bytes.size(), read_);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        read_ = end;
        return bytes;
    }
    TerminalOutput output = {};

private:
    FILE* file_;
    off_t read_ = 0;
};

struct Screen {
    Row Rows[ScreenRows];
};

Screen Filled(uint8_t character, uint8_t attribute)
{
    Screen screen;
    for (Row& row : screen.Rows)
        for (Cell& cell : row.Cells)
            cell = Cell{character, attribute};
    return screen;
}

// A picture whose rows all differ: row r of a document of many rows.
Row ArtRow(int r)
{
    Row row;
    for (int x = 0; x < ScreenColumns; ++x)
        row.Cells[x] = Cell{static_cast<uint8_t>(0xB0 + (x + r) % 4 * 8), static_cast<uint8_t>(x / 10 + r % 7 * 16)};
    row.Cells[0] = Cell{static_cast<uint8_t>('A' + r % 26), 0x0F};
    row.Cells[1] = Cell{static_cast<uint8_t>('0' + r / 26), 0x0F};
    return row;
}

Screen ArtFrom(int top)
{
    Screen screen;
    for (int y = 0; y < ScreenRows; ++y)
        screen.Rows[y] = ArtRow(top + y);
    return screen;
}

// The terminal model: cells of code point and SGR parameters.
struct ModelCell {
    uint32_t Point = ' ';
    std::string Sgr = "?";
};

struct TerminalModel {
    ModelCell Cells[ScreenRows][ScreenColumns];
    int X = 0, Y = 0, Top = 0, Bottom = ScreenRows - 1;
    std::string Sgr = "0";

    void ScrollUp(int n)
    {
        for (; n > 0; --n) {
            for (int y = Top; y < Bottom; ++y)
                for (int x = 0; x < ScreenColumns; ++x)
                    Cells[y][x] = Cells[y + 1][x];
            for (ModelCell& cell : Cells[Bottom])
                cell = ModelCell{' ', Sgr};
        }
    }
    void ScrollDown(int n)
    {
        for (; n > 0; --n) {
            for (int y = Bottom; y > Top; --y)
                for (int x = 0; x < ScreenColumns; ++x)
                    Cells[y][x] = Cells[y - 1][x];
            for (ModelCell& cell : Cells[Top])
                cell = ModelCell{' ', Sgr};
        }
    }
    // Runs bytes; fails on anything it does not know, control bytes included.
    void Run(const std::string& bytes)
    {
        std::vector<uint32_t> points = CodePoints(bytes);
        for (size_t i = 0; i < points.size(); ++i) {
            uint32_t point = points[i];
            if (point == 0x1B) {
                ASSERT_LT(i + 1, points.size());
                ASSERT_EQ(points[i + 1], uint32_t('['));
                std::string parameters;
                size_t k = i + 2;
                while (k < points.size() && (points[k] < 0x40 || points[k] > 0x7E))
                    parameters += static_cast<char>(points[k++]);
                ASSERT_LT(k, points.size());
                Control(static_cast<char>(points[k]), parameters);
                i = k;
                continue;
            }
            ASSERT_FALSE(point < 0x20 || (point >= 0x7F && point < 0xA0)) << "control byte " << point;
            ASSERT_LT(X, ScreenColumns);
            Cells[Y][X] = ModelCell{point, Sgr};
            if (X < ScreenColumns - 1)
                ++X;  // autowrap is off: the last column takes every further character
        }
    }
    void Control(char final, const std::string& parameters)
    {
        int a = 0, b = 0;
        sscanf(parameters.c_str(), "%d;%d", &a, &b);
        switch (final) {
        case 'H': Y = a - 1; X = b - 1; break;
        case 'm': Sgr = parameters; break;
        case 'r': Top = a - 1; Bottom = b - 1; X = Y = 0; break;
        case 'S': ScrollUp(a); break;
        case 'T': ScrollDown(a); break;
        default: FAIL() << "unexpected control " << final;
        }
    }
};

// SGR parameters for an attribute in the 16-colour mode, written out independently.
std::string Sgr16(uint8_t attribute)
{
    static const int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int foreground = attribute & 15, background = attribute >> 4 & 7;
    std::string sgr = "0;" + std::to_string((foreground & 8 ? 90 : 30) + Ansi[foreground & 7]) + ";" +
                      std::to_string(40 + Ansi[background]);
    return attribute & 0x80 ? sgr + ";5" : sgr;
}

::testing::AssertionResult ModelShows(const TerminalModel& model, const Screen& screen)
{
    for (int y = 0; y < ScreenRows; ++y)
        for (int x = 0; x < ScreenColumns; ++x) {
            const Cell& cell = screen.Rows[y].Cells[x];
            const ModelCell& shown = model.Cells[y][x];
            uint32_t glyph = CodePoints(Glyph(cell.Character))[0];
            if (shown.Point != glyph || shown.Sgr != Sgr16(cell.Attribute))
                return ::testing::AssertionFailure()
                       << "cell " << x + 1 << "," << y + 1 << ": shows U+" << std::hex << shown.Point << " with SGR "
                       << shown.Sgr << ", wanted U+" << glyph << " with " << Sgr16(cell.Attribute);
        }
    return ::testing::AssertionSuccess();
}

class Painting : public ::testing::Test {
protected:
    Painting() { ForgetScreen(&painter); }
    std::string Paint(const Screen& screen)
    {
        PaintScreen(&painter, screen.Rows, &sink.output);
        std::string bytes = sink.Take();
        model.Run(bytes);
        return bytes;
    }
    ScreenPainter painter = {};
    Sink sink;
    TerminalModel model;
};

TEST_F(Painting, FirstPaintWritesEveryCellAndAnUnchangedPassWritesNothing)
{
    Screen art = ArtFrom(0);
    std::string first = Paint(art);
    EXPECT_TRUE(ModelShows(model, art));
    EXPECT_EQ(first.find("\x1b[1;1H"), 0u);
    EXPECT_EQ(Paint(art), "");
    EXPECT_EQ(Paint(art), "");
}

TEST_F(Painting, OneChangedCellCostsAMoveTheColoursAndTheGlyph)
{
    Screen screen = Filled(' ', 0x07);
    Paint(screen);
    screen.Rows[4].Cells[9] = Cell{0x01, 0x9E};  // ☺ blinking yellow on blue
    EXPECT_EQ(Paint(screen), "\x1b[5;10H\x1b[0;93;44;5m\xe2\x98\xba");
    EXPECT_TRUE(ModelShows(model, screen));
}

struct ColourCase {
    ColourMode Mode;
    uint8_t Attribute;
    const char* Sgr;
};

TEST(TerminalOutput, ColoursInEachMode)
{
    const ColourCase cases[] = {
        {ColourMode::Ansi16, 0x07, "\x1b[0;37;40m"},
        {ColourMode::Ansi16, 0x08, "\x1b[0;90;40m"},            // dark grey: bright black, never bold
        {ColourMode::Ansi16, 0x1E, "\x1b[0;93;44m"},            // yellow on blue
        {ColourMode::Ansi16, 0x4F, "\x1b[0;97;41m"},
        {ColourMode::Ansi16, 0x62, "\x1b[0;32;43m"},            // green on brown
        {ColourMode::Ansi16, 0x35, "\x1b[0;35;46m"},            // magenta on cyan
        {ColourMode::Ansi16, 0xF1, "\x1b[0;34;47;5m"},          // blink: background from bits 4-6 only
        {ColourMode::Palette256, 0x1E, "\x1b[0;38;5;227;48;5;19m"},
        {ColourMode::Palette256, 0x78, "\x1b[0;38;5;240;48;5;248m"},
        {ColourMode::TrueColour, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
        {ColourMode::TrueColour, 0xC6, "\x1b[0;38;2;170;85;0;48;2;170;0;0;5m"},
    };
    for (const ColourCase& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.Mode) << " " << std::hex << int(test.Attribute));
        ScreenPainter painter = {};
        ForgetScreen(&painter);
        painter.Colours = test.Mode;
        Sink sink;
        Screen screen = Filled(' ', test.Attribute);
        PaintScreen(&painter, screen.Rows, &sink.output);
        std::string bytes = sink.Take();
        EXPECT_EQ(bytes.substr(0, 6), "\x1b[1;1H");
        EXPECT_EQ(bytes.substr(6, strlen(test.Sgr)), test.Sgr);
        EXPECT_EQ(bytes.find("\x1b[0", 6 + strlen(test.Sgr)), std::string::npos) << "one colour change, then blanks";
    }
}

TEST_F(Painting, OneRowScrollCostsAboutOneRow)
{
    Paint(ArtFrom(0));
    Screen oneRow = Filled(' ', 0x07);
    oneRow.Rows[0] = ArtRow(25);
    ScreenPainter alone = {};
    ForgetScreen(&alone);
    Sink single;
    PaintScreen(&alone, oneRow.Rows, &single.output);
    size_t rowCost = single.Take().size() - (ScreenRows - 1) * ScreenColumns - 11;  // less the blank rows and their colour

    for (int top = 1; top <= 6; ++top) {
        SCOPED_TRACE(top);
        std::string bytes = Paint(ArtFrom(top));
        EXPECT_TRUE(ModelShows(model, ArtFrom(top)));
        EXPECT_NE(bytes.find("\x1b[1;25r\x1b[1S"), std::string::npos);
        EXPECT_LE(bytes.size(), rowCost + 20);
    }
    std::string back = Paint(ArtFrom(3));  // three rows up at once
    EXPECT_NE(back.find("\x1b[1;25r\x1b[3T"), std::string::npos);
    EXPECT_TRUE(ModelShows(model, ArtFrom(3)));
    EXPECT_EQ(Paint(ArtFrom(3)), "");
}

TEST_F(Painting, ScreensOfAViewingSessionAreShownExactly)
{
    // Scrolls both ways by various distances, a jump, partial changes and a page
    // whose rows repeat: after each paint the terminal shows exactly the screen.
    std::vector<Screen> screens = {ArtFrom(0), ArtFrom(1), ArtFrom(24), ArtFrom(23), ArtFrom(100), ArtFrom(90)};
    Screen repeated = Filled(0xDB, 0x04);
    repeated.Rows[12] = ArtRow(3);
    screens.push_back(repeated);
    Screen partly = repeated;
    partly.Rows[12].Cells[79] = Cell{0x00, 0x70};
    partly.Rows[24].Cells[0] = Cell{0xFF, 0x8F};
    screens.push_back(partly);
    Screen everyByte;  // all 256 character values over all 256 attributes: no control byte is sent
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
        everyByte.Rows[i / ScreenColumns].Cells[i % ScreenColumns] = Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)};
    screens.push_back(everyByte);
    screens.push_back(ArtFrom(5));
    for (size_t i = 0; i < screens.size(); ++i) {
        SCOPED_TRACE(i);
        Paint(screens[i]);
        ASSERT_TRUE(ModelShows(model, screens[i]));
        ASSERT_EQ(Paint(screens[i]), "");
    }
}

TEST_F(Painting, ForgottenScreenIsPaintedInFull)
{
    Screen art = ArtFrom(7);
    Paint(art);
    ForgetScreen(&painter);
    model = TerminalModel();
    Paint(art);
    EXPECT_TRUE(ModelShows(model, art));
}

} // namespace
