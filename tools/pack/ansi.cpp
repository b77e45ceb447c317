// The ANSI reader: plays a file's text and escape sequences onto a canvas that is
// 80 columns wide and grows downwards, as ANSI.SYS would have drawn it on a screen
// with no bottom. See art.h for what it understands.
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

// The graphic rendition that SGR sets; Attribute() folds it into a PC attribute.
struct Pen {
    uint8_t Foreground = 7;  // PC colour 0-7
    uint8_t Background = 0;
    bool Bright = false;
    bool Blink = false;
    bool Reverse = false;

    uint8_t Attribute() const
    {
        uint8_t foreground = Reverse ? Background : Foreground;
        uint8_t background = Reverse ? Foreground : Background;
        return static_cast<uint8_t>((Blink ? 0x80 : 0) | background << 4 | (Bright ? 8 : 0) | foreground);
    }
};

struct Sequence {
    int Parameters[MaxParameters] = {};
    int Count = 0;           // parameters given (an empty one counts, as -1)
    bool Private = false;    // a '<', '=', '>' or '?' marker: not an ANSI.SYS sequence
    uint8_t Final = 0;

    // Parameter i, or fallback when it is missing or empty.
    int At(int i, int fallback) const { return i < Count && Parameters[i] >= 0 ? Parameters[i] : fallback; }
};

class Canvas {
public:
    void Text(uint8_t character)
    {
        Cell& cell = RowAt(y_).Cells[x_];
        cell = Cell{character, pen_.Attribute()};
        Touch(y_);
        if (++x_ > LastColumn) {  // ANSI.SYS wraps as soon as column 80 is written
            x_ = 0;
            Down(1);
        }
    }

    void CarriageReturn() { x_ = 0; }
    // Line feed also returns to column 1, so that art saved with bare LFs does not slant.
    void LineFeed()
    {
        x_ = 0;
        Down(1);
    }
    void Tab()
    {
        x_ = (x_ / 8 + 1) * 8;
        if (x_ > LastColumn)
            LineFeed();
    }

    void Execute(const Sequence& sequence)
    {
        if (sequence.Private)
            return;
        switch (sequence.Final) {
        case 'm': Rendition(sequence); break;
        case 'A': y_ = std::max(0, y_ - Count(sequence)); break;
        case 'B': Down(Count(sequence)); break;
        case 'C': x_ = std::min(LastColumn, x_ + Count(sequence)); break;
        case 'D': x_ = std::max(0, x_ - Count(sequence)); break;
        case 'H':
        case 'f':
            y_ = std::clamp(sequence.At(0, 1), 1, MaxCanvasRows) - 1;
            x_ = std::clamp(sequence.At(1, 1), 1, ScreenColumns) - 1;
            break;
        case 's': savedX_ = x_; savedY_ = y_; break;
        case 'u': x_ = savedX_; y_ = savedY_; break;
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
        }
    }

    // Blanks in the pen's attribute from column first to last of row y.
    void Erase(int y, int first, int last)
    {
        Row& row = RowAt(y);
        for (int x = first; x <= last; ++x)
            row.Cells[x] = Cell{' ', pen_.Attribute()};
        Touch(y);
    }

    // 0: from the cursor to the end, 1: from the start to the cursor, 2: all, and
    // the cursor goes home. What lies below the canvas's end is not there to erase.
    void EraseDisplay(int mode)
    {
        if (mode == 2) {
            rows_.clear();
            used_ = 0;
            x_ = 0;
            y_ = 0;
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

    std::vector<Row> rows_;
    int used_ = 0;  // rows written to
    int x_ = 0;
    int y_ = 0;
    int savedX_ = 0;
    int savedY_ = 0;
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
        } else if (byte == ';') {
            if (!inParameter && sequence.Count < MaxParameters)
                sequence.Parameters[sequence.Count++] = -1;
            inParameter = false;
        } else if (byte >= 0x3C && byte <= 0x3F) {
            sequence.Private = true;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            // "ESC[;5H": a trailing empty parameter counts too
            if (!inParameter && at > 0 && bytes[at - 1] == ';' && sequence.Count < MaxParameters)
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
    Canvas canvas;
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
