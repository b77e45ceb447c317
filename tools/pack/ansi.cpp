// The ANSI reader: plays a file's text and escape sequences onto a canvas that is
// 80 columns wide and grows downwards, as ANSI.SYS would have drawn it on a screen
// with no bottom. See art.h for what it understands. Beyond ANSI.SYS it reads the
// colour sequences later editors and terminals write (256 colours, 24-bit colours
// in the SGR and in the "t" form, the bright 90-97 and 100-107) as the nearest PC
// colours, and notes what the packer warns about.
#include "tools/pack/art.h"

#include "tools/pack/container_writer.h"

#include <algorithm>

namespace {

constexpr int LastColumn = ScreenColumns - 1;
constexpr int MaxCanvasRows = 10000;   // a cursor sent further down stays here
constexpr int MaxParameter = 9999;
constexpr int MaxParameters = 16;
constexpr uint8_t Escape = 0x1B;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to
// the PC's (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr uint8_t PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's 16 colours as the VGA palette shows them, in PC order.
constexpr uint8_t PcRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The 256-colour palette's entries 16-231 (a 6x6x6 cube) and 232-255 (greys).
constexpr uint8_t CubeLevels[6] = {0, 95, 135, 175, 215, 255};

struct Rgb {
    int Red, Green, Blue;
};

// The nearest of the first count PC colours (8 or 16), by distance in RGB; a tie
// goes to the lower number. exact tells whether it is the colour asked for.
uint8_t NearestPcColour(Rgb colour, int count, bool& exact)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count; ++i) {
        long red = colour.Red - PcRgb[i][0], green = colour.Green - PcRgb[i][1], blue = colour.Blue - PcRgb[i][2];
        long distance = red * red + green * green + blue * blue;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    exact = bestDistance == 0;
    return static_cast<uint8_t>(best);
}

// Entry n (16-255) of the 256-colour palette.
Rgb Palette256(int n)
{
    if (n >= 232) {
        int grey = 8 + 10 * (n - 232);
        return Rgb{grey, grey, grey};
    }
    n -= 16;
    return Rgb{CubeLevels[n / 36], CubeLevels[n / 6 % 6], CubeLevels[n % 6]};
}

// The graphic rendition that SGR sets; Attribute() folds it into a PC attribute.
struct Pen {
    uint8_t Foreground = 7;  // PC colour 0-7
    uint8_t Background = 0;  // PC colour 0-15; 8-15 only from a bright-background colour with iCE colours
    bool Bright = false;
    bool Blink = false;
    bool Reverse = false;

    uint8_t Attribute() const
    {
        uint8_t foreground = Reverse ? Background & 7 : Foreground;
        uint8_t background = Reverse ? Foreground : Background & 7;
        bool bit7 = Blink || (Background & 8) != 0;
        return static_cast<uint8_t>((bit7 ? 0x80 : 0) | background << 4 | (Bright ? 8 : 0) | foreground);
    }
};

struct Sequence {
    int Parameters[MaxParameters] = {};
    bool Sub[MaxParameters] = {};  // the parameter followed a ':' (a sub-parameter of the one before)
    int Count = 0;           // parameters given (an empty one counts, as -1)
    bool Private = false;    // a '<', '=', '>' or '?' marker: not an ANSI.SYS sequence
    uint8_t Final = 0;

    // Parameter i, or fallback when it is missing or empty.
    int At(int i, int fallback) const { return i < Count && Parameters[i] >= 0 ? Parameters[i] : fallback; }
};

class Canvas {
public:
    explicit Canvas(bool brightBackgrounds, AnsiNotes& notes) : brightBackgrounds_(brightBackgrounds), notes_(notes) {}

    void Text(uint8_t character)
    {
        Cell& cell = RowAt(y_).Cells[x_];
        cell = Cell{character, Attribute()};
        Touch(y_);
        if (lineX_ >= ScreenColumns && notes_.FirstLongLine == 0)
            notes_.FirstLongLine = line_;
        if (notes_.FirstLongLine == line_)
            notes_.LongLineColumns = std::max(notes_.LongLineColumns, lineX_ + 1);
        lineX_ = std::min(lineX_ + 1, MaxParameter);
        if (++x_ > LastColumn) {  // ANSI.SYS wraps as soon as column 80 is written
            x_ = 0;
            Down(1);
        }
    }

    void CarriageReturn() { x_ = lineX_ = 0; }
    // Line feed also returns to column 1, so that art saved with bare LFs does not slant.
    void LineFeed()
    {
        CarriageReturn();
        Down(1);
        ++line_;
    }
    void Tab()
    {
        lineX_ = std::min((lineX_ / 8 + 1) * 8, MaxParameter);
        x_ = (x_ / 8 + 1) * 8;
        if (x_ > LastColumn) {
            x_ = 0;
            Down(1);
        }
    }

    // 'lineX_' follows the column within the file's line as if the screen had no
    // right edge, for the warning about lines wider than 80 columns.
    void Execute(const Sequence& sequence)
    {
        if (sequence.Private)
            return;
        switch (sequence.Final) {
        case 'm': Rendition(sequence); break;
        case 't': TrueColour(sequence); break;
        case 'A': y_ = std::max(0, y_ - Count(sequence)); break;
        case 'B': Down(Count(sequence)); break;
        case 'C':
            x_ = std::min(LastColumn, x_ + Count(sequence));
            lineX_ = std::min(MaxParameter, lineX_ + Count(sequence));
            break;
        case 'D':
            x_ = std::max(0, x_ - Count(sequence));
            lineX_ = std::max(0, lineX_ - Count(sequence));
            break;
        case 'H':
        case 'f':
            y_ = std::clamp(sequence.At(0, 1), 1, MaxCanvasRows) - 1;
            x_ = std::clamp(sequence.At(1, 1), 1, ScreenColumns) - 1;
            lineX_ = std::max(sequence.At(1, 1), 1) - 1;
            break;
        case 's': savedX_ = x_; savedY_ = y_; savedLineX_ = lineX_; break;
        case 'u': x_ = savedX_; y_ = savedY_; lineX_ = savedLineX_; break;
        case 'J': EraseDisplay(sequence.At(0, 0)); break;
        case 'K': EraseLine(sequence.At(0, 0)); break;
        default: break;  // not one of ANSI.SYS's: skipped
        }
    }

    std::vector<Row> Rows() const { return std::vector<Row>(rows_.begin(), rows_.begin() + used_); }

private:
    static int Count(const Sequence& sequence) { return std::max(1, sequence.At(0, 1)); }

    Row& RowAt(int y)
    {
        while (static_cast<int>(rows_.size()) <= y)
            rows_.push_back(TextRow("", PlainAttribute));
        return rows_[y];
    }
    void Touch(int y) { used_ = std::max(used_, y + 1); }
    void Down(int rows) { y_ = std::min(MaxCanvasRows - 1, y_ + rows); }

    // The pen's attribute for a cell about to be written; notes blink.
    uint8_t Attribute()
    {
        if (pen_.Blink)
            notes_.BlinkUsed = true;
        return pen_.Attribute();
    }

    void Rendition(const Sequence& sequence)
    {
        if (sequence.Count == 0)
            pen_ = Pen{};
        for (int i = 0; i < sequence.Count; ++i) {
            int code = sequence.At(i, 0);
            if (code == 0)
                pen_ = Pen{};
            else if (code == 1)
                pen_.Bright = true;
            else if (code == 5)
                pen_.Blink = true;
            else if (code == 7)
                pen_.Reverse = true;
            else if (code >= 30 && code <= 37)
                pen_.Foreground = PcColour[code - 30];
            else if (code >= 40 && code <= 47)
                pen_.Background = PcColour[code - 40];
            else if (code >= 90 && code <= 97)
                SetForeground(PcColour[code - 90] | 8);
            else if (code >= 100 && code <= 107)
                SetBrightBackground(PcColour[code - 100]);
            else if (code == 38 || code == 48)
                i = ExtendedColour(sequence, i, code == 48);
        }
    }

    void SetForeground(uint8_t colour)
    {
        pen_.Foreground = colour & 7;
        pen_.Bright = (colour & 8) != 0;
    }

    // One of the terminal's bright background colours (8-15): itself with iCE
    // colours, else its dark twin, as a terminal without bright backgrounds shows it.
    void SetBrightBackground(uint8_t dark)
    {
        pen_.Background = brightBackgrounds_ ? dark | 8 : dark;
        if (!brightBackgrounds_)
            notes_.ColoursApproximated = true;
    }

    void SetRgb(Rgb colour, bool background)
    {
        colour.Red = std::min(colour.Red, 255);
        colour.Green = std::min(colour.Green, 255);
        colour.Blue = std::min(colour.Blue, 255);
        bool exact = false;
        uint8_t nearest = NearestPcColour(colour, background && !brightBackgrounds_ ? 8 : 16, exact);
        if (!exact)
            notes_.ColoursApproximated = true;
        if (background)
            pen_.Background = nearest;
        else
            SetForeground(nearest);
    }

    // Entry n of the 256 colours: 0-7 act as 30-37 or 40-47, 8-15 as 90-97 or
    // 100-107, the cube and the greys as their nearest PC colour.
    void SetPalette256(int n, bool background)
    {
        if (n < 8 && background)
            pen_.Background = PcColour[n];
        else if (n < 8)
            pen_.Foreground = PcColour[n];
        else if (n < 16 && background)
            SetBrightBackground(PcColour[n - 8]);
        else if (n < 16)
            SetForeground(PcColour[n - 8] | 8);
        else
            SetRgb(Palette256(std::min(n, 255)), background);
    }

    // 38 or 48 at parameter i, with what follows it: "5;N" or "2;R;G;B", or the
    // same with colons ("5:N", "2:R:G:B", "2:SPACE:R:G:B"). Returns the index of
    // the last parameter taken; none of them acts on its own. A form that cannot
    // be read (an unknown kind, values missing) takes the rest of the sequence.
    int ExtendedColour(const Sequence& sequence, int i, bool background)
    {
        int kind = sequence.At(i + 1, -1);
        int last = sequence.Count - 1;
        int first = i + 2;  // the first value
        if (i + 1 < sequence.Count && sequence.Sub[i + 1]) {
            last = i + 1;
            while (last + 1 < sequence.Count && sequence.Sub[last + 1])
                ++last;
            if (kind == 2 && last - i == 5)
                ++first;  // a colour space identifier before R, G and B
        } else if (kind == 5 || kind == 2) {
            last = std::min(sequence.Count - 1, i + (kind == 5 ? 2 : 4));
        }
        if (kind == 5 && last == first)
            SetPalette256(sequence.At(first, 0), background);
        else if (kind == 2 && last == first + 2)
            SetRgb(Rgb{sequence.At(first, 0), sequence.At(first + 1, 0), sequence.At(first + 2, 0)}, background);
        else
            return sequence.Count - 1;
        return last;
    }

    // "ESC[0;R;G;Bt" sets the background, "ESC[1;R;G;Bt" the foreground; other
    // sequences ending in t (a terminal's window operations) are skipped.
    void TrueColour(const Sequence& sequence)
    {
        int which = sequence.At(0, 0);
        if (sequence.Count == 4 && (which == 0 || which == 1))
            SetRgb(Rgb{sequence.At(1, 0), sequence.At(2, 0), sequence.At(3, 0)}, which == 0);
    }

    // Blanks in the pen's attribute from column first to last of row y.
    void Erase(int y, int first, int last)
    {
        Row& row = RowAt(y);
        uint8_t attribute = Attribute();
        for (int x = first; x <= last; ++x)
            row.Cells[x] = Cell{' ', attribute};
        Touch(y);
    }

    // 0: from the cursor to the end, 1: from the start to the cursor, 2: all, and
    // the cursor goes home. What lies below the canvas's end is not there to erase.
    // ANSI.SYS clears with the current attribute: after a background colour (or
    // blink) the 25 rows of the screen are cleared to it and so become part of the page.
    void EraseDisplay(int mode)
    {
        if (mode == 2) {
            rows_.clear();
            used_ = 0;
            x_ = 0;
            y_ = 0;
            lineX_ = 0;
            if ((pen_.Attribute() & 0xF0) != 0) {
                for (int y = 0; y < ScreenRows; ++y)
                    Erase(y, 0, LastColumn);
            }
        } else if (mode == 0) {
            Erase(y_, x_, LastColumn);
            rows_.resize(y_ + 1);
            used_ = y_ + 1;
        } else if (mode == 1) {
            for (int y = 0; y < y_; ++y)
                Erase(y, 0, LastColumn);
            Erase(y_, 0, x_);
        }
    }

    void EraseLine(int mode)
    {
        if (mode == 0)
            Erase(y_, x_, LastColumn);
        else if (mode == 1)
            Erase(y_, 0, x_);
        else if (mode == 2)
            Erase(y_, 0, LastColumn);
    }

    bool brightBackgrounds_;
    AnsiNotes& notes_;
    std::vector<Row> rows_;
    int used_ = 0;  // rows written to
    int x_ = 0;
    int y_ = 0;
    int savedX_ = 0;
    int savedY_ = 0;
    int line_ = 1;       // the file's line, counted by line feeds
    int lineX_ = 0;      // the column within it, with no right edge
    int savedLineX_ = 0;
    Pen pen_;
};

// Reads the sequence after "ESC [" from bytes[at]; returns the index after its
// final byte, or bytes.size() when the text ends inside it.
size_t ParseSequence(const std::vector<uint8_t>& bytes, size_t at, Sequence& sequence)
{
    bool inParameter = false;
    bool dropped = false;  // the parameter being read lies past the sixteenth
    for (; at < bytes.size(); ++at) {
        uint8_t byte = bytes[at];
        if (byte >= '0' && byte <= '9') {
            if (!inParameter) {
                inParameter = true;
                dropped = sequence.Count == MaxParameters;
                if (!dropped)
                    sequence.Parameters[sequence.Count++] = 0;
            }
            if (!dropped) {
                int& value = sequence.Parameters[sequence.Count - 1];
                value = std::min(MaxParameter, value * 10 + (byte - '0'));
            }
        } else if (byte == ';' || byte == ':') {
            if (!inParameter && sequence.Count < MaxParameters)
                sequence.Parameters[sequence.Count++] = -1;
            inParameter = false;
            if (sequence.Count < MaxParameters)
                sequence.Sub[sequence.Count] = byte == ':';  // of the parameter that follows
        } else if (byte >= 0x3C && byte <= 0x3F) {
            sequence.Private = true;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            // "ESC[;5H": a trailing empty parameter counts too
            if (!inParameter && at > 0 && (bytes[at - 1] == ';' || bytes[at - 1] == ':') && sequence.Count < MaxParameters)
                sequence.Parameters[sequence.Count++] = -1;
            sequence.Final = byte;
            return at + 1;
        } else if (byte < 0x20 || byte > 0x7E) {
            sequence.Final = 0;  // broken off: dropped, the byte is read as text again
            return at;
        }
    }
    return at;
}

} // namespace

std::vector<Row> ReadAnsi(const std::vector<uint8_t>& bytes)
{
    AnsiNotes notes;
    return ReadAnsi(bytes, false, notes);
}

std::vector<Row> ReadAnsi(const std::vector<uint8_t>& bytes, bool brightBackgrounds, AnsiNotes& notes)
{
    notes = AnsiNotes{};
    Canvas canvas(brightBackgrounds, notes);
    size_t at = 0;
    while (at < bytes.size()) {
        uint8_t byte = bytes[at++];
        if (byte == EndOfText)
            break;
        if (byte == Escape) {
            if (at < bytes.size() && bytes[at] == '[') {
                Sequence sequence;
                at = ParseSequence(bytes, at + 1, sequence);
                if (sequence.Final != 0)
                    canvas.Execute(sequence);
            }
            continue;  // a lone ESC is dropped
        }
        switch (byte) {
        case '\r': canvas.CarriageReturn(); break;
        case '\n': canvas.LineFeed(); break;
        case '\t': canvas.Tab(); break;
        default: canvas.Text(byte); break;
        }
    }
    return canvas.Rows();
}
