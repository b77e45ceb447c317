// Terminal output for the text screen; see terminal_output.h. Cells are placed with
// absolute positioning (CSI row ; column H) on a terminal whose autowrap is off, so
// no cell ever moves the cursor to another row or scrolls.
#include "console/posix/terminal_output.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

// ---- Bytes ------------------------------------------------------------------------

void Flush(TerminalOutput* output)
{
    const char* bytes = output->Bytes;
    unsigned left = output->Length;
    while (left > 0) {
        ssize_t written = write(output->File, bytes, left);
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written <= 0)
            break;  // the terminal is gone: nothing more can be shown
        bytes += written;
        left -= static_cast<unsigned>(written);
    }
    output->Length = 0;
}

void Put(TerminalOutput* output, const char* bytes, unsigned count)
{
    if (output->Length + count > sizeof output->Bytes)
        Flush(output);
    memcpy(output->Bytes + output->Length, bytes, count);
    output->Length += count;
}

void PutText(TerminalOutput* output, const char* text) { Put(output, text, static_cast<unsigned>(strlen(text))); }

void PutNumber(TerminalOutput* output, unsigned number)
{
    char digits[10];
    unsigned count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    Put(output, digits + sizeof digits - count, count);
}

// ---- Glyphs -------------------------------------------------------------------------

// Code page 437 for 00h-1Fh, the graphic characters a PC's screen shows there.
static const uint16_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑ ↓ → ← ∟ ↔ ▲ ▼
};

// Code page 437 for 7Fh-FFh; FFh (a no-break space) is shown as a blank.
static const uint16_t HighGlyphs[129] = {
    0x2302,                                                          // ⌂
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
};

unsigned GlyphUtf8(uint8_t character, char* utf8)
{
    uint16_t code = character < 0x20 ? LowGlyphs[character]
                  : character >= 0x7F ? HighGlyphs[character - 0x7F]
                  : character;  // printable ASCII stands for itself
    if (code < 0x80) {
        utf8[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        utf8[0] = static_cast<char>(0xC0 | code >> 6);
        utf8[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    utf8[0] = static_cast<char>(0xE0 | code >> 12);
    utf8[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

// ---- Colours ------------------------------------------------------------------------

const uint8_t VgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Entries 0-15 of the 256 colours are the terminal's own theme; 16-255 are fixed.
const uint8_t NearestPalette256[16] = {
    16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231,
};

// The PC numbers its colours blue-green-red, ANSI red-green-blue: bits 0 and 2 swap.
static const uint8_t AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static void PutColour(TerminalOutput* output, ColourMode mode, uint8_t colour, bool background)
{
    if (mode == ColourMode::Ansi16) {  // bright colours as 90-97, never bold
        PutNumber(output, (background ? 40 : colour & 8 ? 90 : 30) + AnsiOrder[colour & 7]);
        return;
    }
    PutText(output, background ? "48;" : "38;");
    if (mode == ColourMode::Palette256) {
        PutText(output, "5;");
        PutNumber(output, NearestPalette256[colour]);
        return;
    }
    Put(output, "2", 1);
    for (uint8_t level : VgaPalette[colour]) {
        Put(output, ";", 1);
        PutNumber(output, level);
    }
}

// Bits 0-3 the foreground, 4-6 the background, 7 blink (the display's default setting).
static void PutAttribute(ScreenPainter* painter, TerminalOutput* output, uint8_t attribute)
{
    PutText(output, "\x1b[0;");
    PutColour(output, painter->Colours, attribute & 15, false);
    Put(output, ";", 1);
    PutColour(output, painter->Colours, attribute >> 4 & 7, true);
    if (attribute & 0x80)
        PutText(output, ";5");
    Put(output, "m", 1);
    painter->Attribute = attribute;
    painter->AttributeValid = true;
}

// ---- Painting -------------------------------------------------------------------------

static bool SameCell(const Cell& a, const Cell& b) { return a.Character == b.Character && a.Attribute == b.Attribute; }

static bool SameRow(const Row& a, const Row& b)
{
    for (int x = 0; x < ScreenColumns; ++x) {
        if (!SameCell(a.Cells[x], b.Cells[x]))
            return false;
    }
    return true;
}

// The terminal's row that will stand on line y once its rows have moved up by shift
// (down when negative), or null when none will.
static const Row* Before(const ScreenPainter* painter, int y, int shift)
{
    int from = y + shift;
    return painter->ShadowValid && from >= 0 && from < ScreenRows ? &painter->Shadow[from] : nullptr;
}

// Rows that would have to be written after moving the terminal's rows by shift.
static int RowsToWrite(const ScreenPainter* painter, const Row* rows, int shift)
{
    int count = 0;
    for (int y = 0; y < ScreenRows; ++y) {
        const Row* before = Before(painter, y, shift);
        count += before == nullptr || !SameRow(rows[y], *before);
    }
    return count;
}

// The shift (rows up, or down when negative) that leaves the fewest rows to write; 0 for none.
static int BestShift(const ScreenPainter* painter, const Row* rows)
{
    int best = 0, fewest = RowsToWrite(painter, rows, 0);
    for (int shift = 1 - ScreenRows; shift < ScreenRows; ++shift) {
        int count = RowsToWrite(painter, rows, shift);
        if (count < fewest) {
            best = shift;
            fewest = count;
        }
    }
    return best;
}

// Writes the cells of row from the first to the last that differ from before (all
// of them without before), placed with one absolute move.
static void PaintRow(ScreenPainter* painter, const Row& row, const Row* before, int y, TerminalOutput* output)
{
    int first = 0, last = ScreenColumns - 1;
    if (before != nullptr) {
        while (first <= last && SameCell(row.Cells[first], before->Cells[first]))
            ++first;
        while (last >= first && SameCell(row.Cells[last], before->Cells[last]))
            --last;
    }
    if (first > last)
        return;
    PutText(output, "\x1b[");
    PutNumber(output, static_cast<unsigned>(y + 1));
    Put(output, ";", 1);
    PutNumber(output, static_cast<unsigned>(first + 1));
    Put(output, "H", 1);
    for (int x = first; x <= last; ++x) {
        const Cell& cell = row.Cells[x];
        if (!painter->AttributeValid || painter->Attribute != cell.Attribute)
            PutAttribute(painter, output, cell.Attribute);
        char glyph[3];
        Put(output, glyph, GlyphUtf8(cell.Character, glyph));
    }
}

void PaintScreen(ScreenPainter* painter, const Row* rows, TerminalOutput* output)
{
    int shift = painter->ShadowValid ? BestShift(painter, rows) : 0;
    if (shift != 0) {
        // The top 25 rows scroll up (or down) and the rows that come in are written whole.
        PutText(output, "\x1b[1;25r\x1b[");
        PutNumber(output, static_cast<unsigned>(shift > 0 ? shift : -shift));
        Put(output, shift > 0 ? "S" : "T", 1);
    }
    for (int y = 0; y < ScreenRows; ++y)
        PaintRow(painter, rows[y], Before(painter, y, shift), y, output);
    for (int y = 0; y < ScreenRows; ++y)
        painter->Shadow[y] = rows[y];
    painter->ShadowValid = true;
}

void ForgetScreen(ScreenPainter* painter)
{
    painter->ShadowValid = false;
    painter->AttributeValid = false;
}
