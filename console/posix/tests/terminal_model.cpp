// The terminal model; see terminal_model.h.
#include "console/posix/tests/terminal_model.h"

#include <stdio.h>

#include <algorithm>

#include "console/posix/terminal_output.h"

// Checks, as a test aid, what a terminal would show after a stream of output bytes, and compares
// that with the screen contents it was meant to show. Run decodes the bytes into code points, then
// acts on them one by one: it moves the cursor, scrolls within the Top–Bottom region, prints into
// Cells, and sends CSI sequences through Control and Sgr. Fail keeps only the first fault, and Run
// stops as soon as one exists. ModelDifference then passes each model cell and each wanted Cell
// through SeenOf, so cells that look alike compare equal. In CodePoints itself, the lead byte sets
// the sequence length, and its payload bits are kept with 0x7F >> length; for example, C3 A9 gives
// 3 << 6 | 0x29 = U+00E9. A bad sequence yields U+FFFD and advances one byte only, so decoding
// picks up again at the next byte.
std::vector<uint32_t> CodePoints(const std::string& text, bool* malformed)
{
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                      : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        bool good = length != 0 && i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past U+10FFFF are malformed too.
        static const uint32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
        good = good && point >= Least[length] && !(point >= 0xD800 && point < 0xE000) && point <= 0x10FFFF;
        if (!good) {
            if (malformed != nullptr)
                *malformed = true;
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// A space shows no foreground, so that colour is hidden. A non-blinking full block covers its
// whole cell, so its background is hidden. This lets cells that look the same compare equal even
// when their colours differ.
Seen SeenOf(uint32_t point, int foreground, int background, bool blink)
{
    if (point == ' ')
        return Seen{' ', Hidden, background, false};
    if (point == U'█' && !blink)
        return Seen{point, foreground, Hidden, false};
    return Seen{point, foreground, background, blink};
}

void TerminalModel::Fail(const std::string& what)
{
    if (fault_.empty())
        fault_ = what;
}

// With BackColourErase set, erased cells take the current background colour, as a terminal with
// background colour erase would.
ModelCell TerminalModel::Erased() const { return ModelCell{' ', Default, BackColourErase ? Background : Default, false}; }

// Each step moves rows Top+1..Bottom up by one and blanks Bottom. Rows outside the region do not
// move.
void TerminalModel::ScrollUp(int n)
{
    for (; n > 0; --n) {
        for (int y = Top; y < Bottom; ++y)
            for (int x = 0; x < ScreenColumns; ++x)
                Cells[y][x] = Cells[y + 1][x];
        for (ModelCell& cell : Cells[Bottom])
            cell = Erased();
    }
}

void TerminalModel::ScrollDown(int n)
{
    for (; n > 0; --n) {
        for (int y = Bottom; y > Top; --y)
            for (int x = 0; x < ScreenColumns; ++x)
                Cells[y][x] = Cells[y - 1][x];
        for (ModelCell& cell : Cells[Top])
            cell = Erased();
    }
}

void TerminalModel::Print(uint32_t point)
{
    Cells[Y][X] = ModelCell{point, Foreground, Background, Blink};
    Last = point;
    if (X < ScreenColumns - 1)
        ++X;  // autowrap is off: the last column takes every further character
}

std::string TerminalModel::Run(const std::string& bytes)
{
    bool malformed = false;
    std::vector<uint32_t> points = CodePoints(bytes, &malformed);
    if (malformed)
        Fail("malformed UTF-8");
    // A fault recorded before this point, including malformed UTF-8, means no code point is acted
    // on at all.
    for (size_t i = 0; i < points.size() && fault_.empty(); ++i) {
        uint32_t point = points[i];
        if (point == 0x1B) {
            if (i + 1 >= points.size()) {
                Fail("ESC at the end");
            } else if (points[i + 1] == 'M') {  // RI: up a line, or a scroll down at the top
                // A reverse index on a row above the region moves up and stops at row 0. It
                // scrolls only when the cursor is exactly on Top.
                if (Y == Top)
                    ScrollDown(1);
                else if (Y > 0)
                    --Y;
                ++i;
            } else if (points[i + 1] != '[') {
                Fail("ESC followed by " + std::to_string(points[i + 1]));
            } else {
                std::string parameters;
                size_t k = i + 2;
                // Parameter characters run up to the first code point in 0x40..0x7E, which is the
                // final byte. Setting i to k lets the loop's ++i step past it.
                while (k < points.size() && (points[k] < 0x40 || points[k] > 0x7E))
                    parameters += static_cast<char>(points[k++]);
                if (k >= points.size())
                    Fail("a control sequence cut short");
                else
                    Control(static_cast<char>(points[k]), parameters);
                i = k;
            }
        } else if (point == '\n') {  // LF: down a line, or a scroll up at the bottom
            // Below the region, a line feed moves down without scrolling until it reaches the last
            // screen row.
            if (Y == Bottom)
                ScrollUp(1);
            else if (Y < ScreenRows - 1)
                ++Y;
        } else if (point == '\r') {
            X = 0;
        } else if (point < 0x20 || (point >= 0x7F && point < 0xA0)) {
            Fail("control byte " + std::to_string(point) + " among the text");
        } else {
            Print(point);
        }
    }
    return fault_;
}

static std::vector<int> Numbers(const std::string& parameters)
{
    // Each field starts at -1 to mark it as empty. For example, "1;;3" gives {1, -1, 3}, and ""
    // gives {-1}.
    std::vector<int> numbers(1, -1);
    for (char c : parameters) {
        if (c == ';')
            numbers.push_back(-1);
        else
            numbers.back() = (numbers.back() < 0 ? 0 : numbers.back() * 10) + (c - '0');
    }
    return numbers;
}

// A 256-colour index or a 24-bit colour back to the VGA colour it stands for.
int TerminalModel::FromIndex(int index)
{
    // The search runs over only the 16 VGA colours, so any other index counts as a fault.
    for (int colour = 0; colour < 16; ++colour)
        if (NearestPalette256[colour] == index)
            return colour;
    Fail("256-colour index " + std::to_string(index) + " is no VGA colour");
    return Default;
}

int TerminalModel::FromRgb(int r, int g, int b)
{
    for (int colour = 0; colour < 16; ++colour)
        if (VgaPalette[colour][0] == r && VgaPalette[colour][1] == g && VgaPalette[colour][2] == b)
            return colour;
    Fail("24-bit colour " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " is no VGA colour");
    return Default;
}

void TerminalModel::Sgr(const std::vector<int>& numbers)
{
    // Pc reorders an SGR colour digit into VGA numbering. For example, 31 gives Pc[1] = 4, and 91
    // gives 4 + 8 = 12.
    static const int Pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (size_t i = 0; i < numbers.size(); ++i) {
        // An empty field counts as 0, so a bare "ESC[m" resets the colours and blink.
        int n = numbers[i] < 0 ? 0 : numbers[i];
        if (n == 0) {
            Foreground = Background = Default;
            Blink = false;
        } else if (n == 5 || n == 25) {
            Blink = n == 5;
        } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
            Foreground = Pc[n % 10] + (n >= 90 ? 8 : 0);
        } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
            Background = Pc[n % 10] + (n >= 100 ? 8 : 0);
        } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
            (n == 38 ? Foreground : Background) = FromIndex(numbers[i + 2]);
            // 38;5;n and 48;5;n take two more fields. Skipping them stops them being read as SGR
            // codes of their own.
            i += 2;
        } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
            (n == 38 ? Foreground : Background) = FromRgb(numbers[i + 2], numbers[i + 3], numbers[i + 4]);
            i += 4;
        } else {
            Fail("unexpected SGR parameter " + std::to_string(n));
        }
    }
}

void TerminalModel::Control(char final, const std::string& parameters)
{
    std::vector<int> numbers = Numbers(parameters);
    // A field that is missing, empty or zero takes the default. This matches how CSI parameters
    // default to 1.
    auto number = [&](size_t i, int otherwise) { return i < numbers.size() && numbers[i] > 0 ? numbers[i] : otherwise; };
    switch (final) {
    case 'H': Y = number(0, 1) - 1; X = number(1, 1) - 1; break;
    case 'm': Sgr(numbers); break;
    // Setting the scroll region also homes the cursor to the top left of the screen.
    case 'r': Top = number(0, 1) - 1; Bottom = number(1, ScreenRows) - 1; X = Y = 0; break;
    case 'S': ScrollUp(number(0, 1)); break;
    case 'T': ScrollDown(number(0, 1)); break;
    case 'C': X = std::min(X + number(0, 1), ScreenColumns - 1); break;
    case 'X':
        for (int x = X; x < std::min(X + number(0, 1), ScreenColumns); ++x)
            Cells[Y][x] = Erased();
        break;
    case 'K':
        // Only erase-to-end-of-line is modelled. Any other mode is reported, but the erase still
        // runs.
        if (numbers[0] > 0)
            Fail("only EL 0");
        for (int x = X; x < ScreenColumns; ++x)
            Cells[Y][x] = Erased();
        break;
    case 'b':
        // REP repeats the last printed code point, and only when Repeats allows it.
        for (int n = number(0, 1); Repeats && n > 0; --n)
            Print(Last);
        break;
    default: Fail(std::string("unexpected control ") + final);
    }
    // Every sequence is checked afterwards, so a position or region that lands off screen is
    // reported together with the sequence that caused it.
    if (X < 0 || X >= ScreenColumns || Y < 0 || Y >= ScreenRows || Top < 0 || Bottom >= ScreenRows || Top >= Bottom)
        Fail("the cursor or the scroll region left the screen: " + parameters + final);
}

Seen Wanted(Cell cell, bool brightBackgrounds)
{
    int foreground = cell.Attribute & 15;
    // Without brightBackgrounds, bit 7 of the attribute means blink and the background has only 3
    // bits. With it, the whole high nibble is the background and nothing blinks.
    int background = brightBackgrounds ? cell.Attribute >> 4 : cell.Attribute >> 4 & 7;
    bool blink = !brightBackgrounds && (cell.Attribute & 0x80);
    char utf8[3];
    // GlyphUtf8's return value is used as the byte count, and the first decoded point stands for
    // the glyph.
    return SeenOf(CodePoints(std::string(utf8, GlyphUtf8(cell.Character, utf8)))[0], foreground, background, blink);
}

std::string Describe(const Seen& seen)
{
    char text[80];
    // For example, an 'A' in colour 7 on colour 0 reads "U+0041 in 7 on 0".
    snprintf(text, sizeof text, "U+%04X in %d on %d%s", seen.Point, seen.Foreground, seen.Background,
             seen.Blink ? ", blinking" : "");
    return text;
}

std::string ModelDifference(const TerminalModel& model, const Row* rows, bool brightBackgrounds)
{
    // Cells are scanned row by row, and the first mismatch is reported with a 1-based column and
    // row. An empty string means every cell matches.
    for (int y = 0; y < ScreenRows; ++y)
        for (int x = 0; x < ScreenColumns; ++x) {
            const ModelCell& cell = model.Cells[y][x];
            Seen shown = SeenOf(cell.Point, cell.Foreground, cell.Background, cell.Blink);
            Seen wanted = Wanted(rows[y].Cells[x], brightBackgrounds);
            if (!(shown == wanted))
                return "cell " + std::to_string(x + 1) + "," + std::to_string(y + 1) + " shows " + Describe(shown) +
                       ", wanted " + Describe(wanted);
        }
    return "";
}
