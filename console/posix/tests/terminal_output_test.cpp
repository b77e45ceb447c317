// Cells to terminal bytes: the glyphs, the colours, and what a paint sends. A small
// terminal model (terminal_model.h) checks that what is sent makes the screen the
// viewer asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <iconv.h>
#include <string.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/posix/terminal_output.h"
#include "console/posix/tests/terminal_model.h"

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

// Row r of a picture drawn as art is: runs of 1 to 12 blanks (00h, 20h, FFh),
// blocks, shades and letters in every attribute, blinking ones included, and
// rows that end in blanks. The same r gives the same row.
Row DrawnRow(int r)
{
    static const uint8_t Glyphs[] = {0x20, 0x20, 0x00, 0xFF, 0xDB, 0xDB, 0xDC, 0xDF, 0xB0, 0xB1, 0xB2, 'A', 'x', 0x01};
    uint32_t state = 12345u + static_cast<uint32_t>(r) * 2654435761u;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    Row row;
    for (int x = 0; x < ScreenColumns;) {
        uint8_t glyph = Glyphs[next(sizeof Glyphs)];
        uint8_t attribute = static_cast<uint8_t>(next(256));
        for (uint32_t run = 1 + next(12); run > 0 && x < ScreenColumns; --run)
            row.Cells[x++] = Cell{glyph, attribute};
    }
    if (r % 3 == 0) {
        for (int x = 40 + r % 30; x < ScreenColumns; ++x)
            row.Cells[x] = Cell{0x20, static_cast<uint8_t>(r % 8 << 4)};
    }
    return row;
}

Screen DrawnFrom(int top)
{
    Screen screen;
    for (int y = 0; y < ScreenRows; ++y)
        screen.Rows[y] = DrawnRow(top + y);
    return screen;
}

// The first cell where the model (terminal_model.h) does not look like the screen.
::testing::AssertionResult ModelShows(const TerminalModel& model, const Screen& screen, bool brightBackgrounds = false)
{
    std::string difference = ModelDifference(model, screen.Rows, brightBackgrounds);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// A terminal's shortcuts, and whether attribute bit 7 is bright backgrounds.
struct TerminalKind {
    const char* Name;
    ColourMode Colours;
    bool Erases;
    bool Repeats;
    bool EightyColumns;
    bool Bright;
};

const TerminalKind TerminalKinds[] = {
    {"16 colours, nothing more", ColourMode::Ansi16, false, false, false, false},
    {"256 colours, erase and repeat, 80 columns", ColourMode::Palette256, true, true, true, false},
    {"256 colours, erase and repeat, wider", ColourMode::Palette256, true, true, false, false},
    {"24-bit colours, erase only", ColourMode::TrueColour, true, false, false, false},
    {"16 colours, bright backgrounds, repeat", ColourMode::Ansi16, false, true, true, true},
    {"256 colours, bright backgrounds, all", ColourMode::Palette256, true, true, true, true},
};

class Painting : public ::testing::Test {
protected:
    Painting() { Use(TerminalKinds[0]); }
    void Use(const TerminalKind& setup)
    {
        painter = {};
        painter.Colours = setup.Colours;
        painter.ErasesInBackground = setup.Erases;
        painter.RepeatsCharacters = setup.Repeats;
        painter.ErasesToPictureEdge = setup.EightyColumns;
        painter.BrightBackgrounds = setup.Bright;
        ForgetScreen(&painter);
        model = TerminalModel();
        model.BackColourErase = setup.Erases;
        model.Repeats = setup.Repeats;
        bright = setup.Bright;
    }
    std::string Paint(const Screen& screen)
    {
        PaintScreen(&painter, screen.Rows, &sink.output);
        std::string bytes = sink.Take();
        EXPECT_EQ(model.Run(bytes), "");
        return bytes;
    }
    ScreenPainter painter = {};
    Sink sink;
    TerminalModel model;
    bool bright = false;
};

TEST_F(Painting, FirstPaintWritesEveryCellAndAnUnchangedPassWritesNothing)
{
    Screen art = ArtFrom(0);
    std::string first = Paint(art);
    EXPECT_TRUE(ModelShows(model, art));
    EXPECT_EQ(first.find("\x1b[1;25r"), 0u) << "the scroll region first, once";
    EXPECT_EQ(Paint(art), "");
    EXPECT_EQ(Paint(art), "");
}

TEST_F(Painting, OneChangedCellCostsAMoveTheChangedColoursAndTheGlyph)
{
    Screen screen = Filled(' ', 0x07);
    EXPECT_EQ(Paint(screen).substr(0, 14), "\x1b[1;25r\x1b[0;40m") << "blanks: the background alone";
    screen.Rows[4].Cells[9] = Cell{0x01, 0x9E};  // ☺ blinking yellow on blue
    EXPECT_EQ(Paint(screen), "\x1b[5;10H\x1b[93;44;5m\xe2\x98\xba");
    EXPECT_TRUE(ModelShows(model, screen));
    screen.Rows[4].Cells[10] = Cell{'A', 0x1E};  // the same colours, no blink: blink off alone
    EXPECT_EQ(Paint(screen), "\x1b[25mA");
    screen.Rows[4].Cells[11] = Cell{'B', 0x4E};  // the background alone
    EXPECT_EQ(Paint(screen), "\x1b[41mB");
    screen.Rows[4].Cells[12] = Cell{'C', 0x4F};  // the foreground alone
    EXPECT_EQ(Paint(screen), "\x1b[97mC");
    EXPECT_TRUE(ModelShows(model, screen));
}

struct ColourCase {
    ColourMode Mode;
    bool Bright;
    uint8_t Attribute;
    const char* Sgr;
};

TEST_F(Painting, ColoursInEachMode)
{
    const ColourCase cases[] = {
        {ColourMode::Ansi16, false, 0x07, "\x1b[0;37;40m"},
        {ColourMode::Ansi16, false, 0x08, "\x1b[0;90;40m"},             // dark grey: bright black, never bold
        {ColourMode::Ansi16, false, 0x1E, "\x1b[0;93;44m"},             // yellow on blue
        {ColourMode::Ansi16, false, 0x4F, "\x1b[0;97;41m"},
        {ColourMode::Ansi16, false, 0x62, "\x1b[0;32;43m"},             // green on brown
        {ColourMode::Ansi16, false, 0x35, "\x1b[0;35;46m"},             // magenta on cyan
        {ColourMode::Ansi16, false, 0xF1, "\x1b[0;34;47;5m"},           // blink: background from bits 4-6 only
        {ColourMode::Ansi16, true, 0xF1, "\x1b[0;34;107m"},             // bright backgrounds: bright white, no blink
        {ColourMode::Ansi16, true, 0x9E, "\x1b[0;93;104m"},
        {ColourMode::Palette256, false, 0x1E, "\x1b[0;38;5;227;48;5;19m"},
        {ColourMode::Palette256, false, 0x78, "\x1b[0;38;5;240;48;5;248m"},
        {ColourMode::Palette256, true, 0xC6, "\x1b[0;38;5;130;48;5;203m"},
        {ColourMode::TrueColour, false, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
        {ColourMode::TrueColour, false, 0xC6, "\x1b[0;38;2;170;85;0;48;2;170;0;0;5m"},
        {ColourMode::TrueColour, true, 0xC6, "\x1b[0;38;2;170;85;0;48;2;255;85;85m"},
    };
    for (const ColourCase& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.Mode) << " " << test.Bright << " " << std::hex << int(test.Attribute));
        TerminalKind setup = {"", test.Mode, false, true, true, test.Bright};
        Use(setup);
        Screen screen = Filled('A', test.Attribute);
        std::string bytes = Paint(screen);
        EXPECT_EQ(bytes.substr(7, strlen(test.Sgr)), test.Sgr);
        EXPECT_EQ(bytes.find("\x1b[", 7 + strlen(test.Sgr)), bytes.find("\x1b[79b")) << "one colour change, then letters";
        EXPECT_TRUE(ModelShows(model, screen, test.Bright));
    }
}

// Each shortcut: the bottom row written over blanks in black (or over letters),
// the bytes it costs, and what the terminal shows after them.
struct ShortcutCase {
    const char* What;
    TerminalKind Terminal;
    std::vector<Cell> Cells;  // from column 1 on; the rest of the row is blank in black
    const char* Bytes;
    bool OverLetters = false;  // the row showed letters before: its blank end is written too
};

TEST_F(Painting, EachShortcutSendsLessAndShowsTheSame)
{
    const TerminalKind plain = {"", ColourMode::Ansi16, false, false, false, false};
    const TerminalKind erases = {"", ColourMode::Ansi16, true, false, false, false};
    const TerminalKind edge = {"", ColourMode::Ansi16, true, false, true, false};
    const TerminalKind repeats = {"", ColourMode::Ansi16, false, true, false, false};
    const TerminalKind bright = {"", ColourMode::Ansi16, false, false, false, true};
    const TerminalKind everything = {"", ColourMode::Ansi16, true, true, true, false};
    const Cell a = {'A', 0x1E}, blank = {' ', 0x4A}, block = {0xDB, 0x4C};
    const ShortcutCase cases[] = {
        {"blanks keep the foreground", plain, {a, {' ', 0x15}, {0x00, 0x1C}, {0xFF, 0x13}, a}, "\x1b[93;44mA   A"},
        {"a full block keeps the background", plain, {a, {0xDB, 0x0E}, {0xDB, 0x7E}, a}, "\x1b[93;44mA\xe2\x96\x88\xe2\x96\x88" "A"},
        {"a blinking full block needs its background", plain, {a, {0xDB, 0xFE}}, "\x1b[93;44mA\x1b[47;5m\xe2\x96\x88"},
        {"a glyph in its background colour stays", plain, {a, {'X', 0x11}}, "\x1b[93;44mA\x1b[34mX"},
        {"repeat", repeats, {a, a, a, a, a, a, a}, "\x1b[93;44mA\x1b[6b"},
        {"no repeat where it costs more", repeats, {a, a, a, a}, "\x1b[93;44mAAAA"},
        {"repeat a glyph of three bytes", repeats, {block, block, block}, "\x1b[91m\xe2\x96\x88\x1b[2b"},
        {"no repeat without REP", plain, {a, a, a, a, a, a, a}, "\x1b[93;44mAAAAAAA"},
        {"erase the row's end", erases, {a}, "\x1b[93;44mA\x1b[40m\x1b[79X", true},
        {"erase to the line end at 80 columns", edge, {a}, "\x1b[93;44mA\x1b[40m\x1b[K", true},
        {"erase and skip blanks amid a row",
         erases,
         {a, blank, blank, blank, blank, blank, blank, blank, blank, blank, blank, blank, a},
         "\x1b[93;44mA\x1b[41m\x1b[11X\x1b[11C\x1b[44mA\x1b[40m\x1b[67X",
         true},
        {"no erase without back colour erase", repeats, {a}, "\x1b[93;44mA\x1b[40m \x1b[78b", true},
        {"a repeat where it is shorter than an erase amid a row",
         everything,
         {a, blank, blank, blank, blank, blank, blank, blank, blank, blank, blank, blank, a},
         "\x1b[93;44mA\x1b[41m \x1b[10b\x1b[44mA\x1b[40m\x1b[K",
         true},
        {"bright backgrounds, never blink", bright, {{'A', 0x9E}, {'B', 0x1E}, {'C', 0xFE}}, "\x1b[93;104mA\x1b[44mB\x1b[107mC"},
    };
    for (const ShortcutCase& test : cases) {
        SCOPED_TRACE(test.What);
        // Then one more cell changed on that line: the painter still knows where
        // the cursor is, wherever the change lies (-1: none).
        for (int x = -1; x < ScreenColumns; ++x) {
            Use(test.Terminal);
            Screen screen = Filled(' ', 0x00);
            for (int column = 0; test.OverLetters && column < ScreenColumns; ++column)
                screen.Rows[24].Cells[column] = Cell{'x', 0x07};
            Paint(screen);
            screen.Rows[24] = Filled(' ', 0x00).Rows[0];
            for (size_t column = 0; column < test.Cells.size(); ++column)
                screen.Rows[24].Cells[column] = test.Cells[column];
            std::string bytes = Paint(screen);
            EXPECT_EQ(bytes, std::string("\r") + test.Bytes) << "the cursor was left on the bottom line";
            ASSERT_TRUE(ModelShows(model, screen, test.Terminal.Bright));
            if (x < 0)
                continue;
            screen.Rows[24].Cells[x] = Cell{'#', 0x2F};
            Paint(screen);
            ASSERT_TRUE(ModelShows(model, screen, test.Terminal.Bright)) << "then column " << x + 1 << " changed";
        }
    }
}

TEST_F(Painting, OneRowScrollIsALineFeedOrAReverseIndexAndTheNewRow)
{
    Paint(ArtFrom(0));
    for (int top = 1; top <= 6; ++top) {
        SCOPED_TRACE(top);
        std::string bytes = Paint(ArtFrom(top));
        EXPECT_TRUE(ModelShows(model, ArtFrom(top)));
        EXPECT_EQ(bytes.substr(0, 2), "\n\r") << "the cursor is on the bottom line: a line feed scrolls";
        EXPECT_EQ(bytes.find("\x1b[1;25r"), std::string::npos) << "the scroll region is kept";
    }
    std::string up = Paint(ArtFrom(5));
    EXPECT_EQ(up.substr(0, 6), "\x1b[T\x1b[H") << "from the bottom line, one row down is a scroll and a move";
    up = Paint(ArtFrom(4));
    EXPECT_EQ(up.substr(0, 3), "\x1bM\r") << "on the top line, a reverse index scrolls";
    Screen changed = ArtFrom(4);  // a change amid the screen leaves the cursor above the bottom line
    changed.Rows[10].Cells[40] = Cell{'*', 0x4E};
    Paint(changed);
    Screen scrolled = ArtFrom(5);
    scrolled.Rows[9].Cells[40] = Cell{'*', 0x4E};
    EXPECT_EQ(Paint(scrolled).substr(0, 3), "\x1b[S") << "a line feed there would only move the cursor";
    EXPECT_TRUE(ModelShows(model, scrolled));
    std::string back = Paint(ArtFrom(1));  // four rows down at once
    EXPECT_EQ(back.substr(0, 4), "\x1b[4T");
    EXPECT_TRUE(ModelShows(model, ArtFrom(1)));
    EXPECT_EQ(Paint(ArtFrom(1)), "");
}

TEST_F(Painting, ScreensOfAViewingSessionAreShownExactlyOnEveryTerminal)
{
    // Scrolls both ways by various distances, a jump, partial changes and a page
    // whose rows repeat: after each paint the terminal shows exactly the screen.
    std::vector<Screen> screens = {ArtFrom(0), DrawnFrom(0), DrawnFrom(1), DrawnFrom(24), DrawnFrom(23),
                                   DrawnFrom(100), DrawnFrom(90), ArtFrom(90)};
    Screen repeated = Filled(0xDB, 0x04);
    repeated.Rows[12] = DrawnRow(3);
    screens.push_back(repeated);
    Screen partly = repeated;
    partly.Rows[12].Cells[79] = Cell{0x00, 0x70};
    partly.Rows[24].Cells[0] = Cell{0xFF, 0x8F};
    screens.push_back(partly);
    Screen everyByte;  // all 256 character values over all 256 attributes: no control byte is sent
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
        everyByte.Rows[i / ScreenColumns].Cells[i % ScreenColumns] = Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7)};
    screens.push_back(everyByte);
    screens.push_back(DrawnFrom(5));
    screens.push_back(DrawnFrom(6));
    for (const TerminalKind& setup : TerminalKinds) {
        SCOPED_TRACE(setup.Name);
        Use(setup);
        for (size_t i = 0; i < screens.size(); ++i) {
            SCOPED_TRACE(i);
            Paint(screens[i]);
            ASSERT_TRUE(ModelShows(model, screens[i], bright));
            ASSERT_EQ(Paint(screens[i]), "");
        }
    }
}

TEST_F(Painting, ForgottenScreenIsPaintedInFull)
{
    Screen art = DrawnFrom(7);
    Paint(art);
    ForgetScreen(&painter);
    model = TerminalModel();
    Paint(art);
    EXPECT_TRUE(ModelShows(model, art));
}

TEST_F(Painting, BrightBackgroundsRepaintTheScreen)
{
    // The console's switch forgets the screen: the same cells come out in the other meaning.
    Screen art = DrawnFrom(11);
    Paint(art);
    painter.BrightBackgrounds = true;
    ForgetScreen(&painter);
    Paint(art);
    EXPECT_TRUE(ModelShows(model, art, true));
    EXPECT_FALSE(ModelShows(model, art, false)) << "the picture has blinking cells, now bright backgrounds";
}

struct ShortcutChoice {
    const char* Term;
    bool InTmux;
    bool InScreen;
    bool Erases;
    bool Repeats;
};

TEST(TerminalOutput, ShortcutsFollowTheTerminal)
{
    const ShortcutChoice cases[] = {
        {"xterm-256color", false, false, true, true},
        {"xterm-kitty", false, false, true, true},
        {"tmux-256color", false, false, true, true},
        {"screen", true, false, true, true},             // tmux says screen
        {"screen-256color", false, false, false, false},  // GNU screen, maybe over ssh
        {"screen", false, true, false, false},
        {"xterm-256color", false, true, false, false},    // inside GNU screen whatever TERM says
        {"linux", false, false, true, false},
        {"rxvt-unicode-256color", false, false, true, false},
        {nullptr, false, false, true, false},
    };
    for (const ShortcutChoice& test : cases) {
        SCOPED_TRACE(testing::Message() << (test.Term ? test.Term : "(no TERM)") << " " << test.InTmux << test.InScreen);
        ScreenPainter painter = {};
        ChooseShortcuts(&painter, test.Term, test.InTmux, test.InScreen);
        EXPECT_EQ(painter.ErasesInBackground, test.Erases);
        EXPECT_EQ(painter.RepeatsCharacters, test.Repeats);
    }
}

} // namespace
