// Terminal output for the text screen; see terminal_output.h. Autowrap is off, so
// no cell ever moves the cursor to another row or scrolls: the painter always
// knows where the cursor is, and moves it only where the next change is elsewhere.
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

// One colour as SGR parameters: 30-37 and 90-97 for a foreground (bright ones never
// bold), 40-47 and 100-107 for a background; or the VGA colour as a 256-colour
// index or in 24 bits.
static void PutColour(TerminalOutput* output, ColourMode mode, uint8_t colour, bool background)
{
    if (mode == ColourMode::Ansi16) {
        PutNumber(output, (colour & 8 ? 90 : 30) + (background ? 10 : 0) + AnsiOrder[colour & 7]);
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

// ---- What a cell shows ---------------------------------------------------------------

constexpr uint8_t Blank = 0x20;
constexpr uint8_t FullBlock = 0xDB;

// What of a cell can be seen: its glyph, and the parts of its colours that show.
// A blank shows its background only (NoColour foreground, no blink); a full block
// that does not blink shows its foreground only.
struct Look {
    uint8_t Glyph;
    uint8_t Foreground;
    uint8_t Background;
    bool Blink;
    bool operator==(const Look&) const = default;
};

// Bits 0-3 the foreground, 4-6 the background, 7 blink; or, with bright
// backgrounds, bits 4-7 the background.
static Look LookOf(const ScreenPainter* painter, Cell cell)
{
    uint8_t background = cell.Attribute >> 4;
    bool blink = false;
    if (!painter->BrightBackgrounds) {
        blink = background & 8;
        background &= 7;
    }
    uint8_t glyph = cell.Character;
    if (glyph == 0x00 || glyph == Blank || glyph == 0xFF)
        return Look{Blank, NoColour, background, false};
    Look look = {glyph, static_cast<uint8_t>(cell.Attribute & 15), background, blink};
    if (glyph == FullBlock && !blink)
        look.Background = NoColour;
    return look;
}

// ---- Terminal state -------------------------------------------------------------------

// Sends the parts of the colours that look needs and the terminal lacks, as one
// SGR; the first after the painter forgot them starts with a reset.
static void SetColours(ScreenPainter* painter, const Look& look, TerminalOutput* output)
{
    bool open = false;
    auto next = [&]() {
        PutText(output, open ? ";" : "\x1b[");
        open = true;
    };
    if (!painter->ColoursKnown) {
        next();
        Put(output, "0", 1);
        painter->Foreground = painter->Background = NoColour;
        painter->Blink = false;
        painter->ColoursKnown = true;
    }
    if (look.Foreground != NoColour && look.Foreground != painter->Foreground) {
        next();
        PutColour(output, painter->Colours, look.Foreground, false);
        painter->Foreground = look.Foreground;
    }
    if (look.Background != NoColour && look.Background != painter->Background) {
        next();
        PutColour(output, painter->Colours, look.Background, true);
        painter->Background = look.Background;
    }
    if (look.Glyph != Blank && look.Blink != painter->Blink) {
        next();
        PutText(output, look.Blink ? "5" : "25");
        painter->Blink = look.Blink;
    }
    if (open)
        Put(output, "m", 1);
}

// CSI number final, the number left out when it is 1 (the default).
static void PutControl(TerminalOutput* output, unsigned number, char final)
{
    PutText(output, "\x1b[");
    if (number != 1)
        PutNumber(output, number);
    Put(output, &final, 1);
}

static unsigned Digits(unsigned number) { return number < 10 ? 1 : number < 100 ? 2 : 3; }

// Moves the cursor to column x of line y (0-based): nothing, a carriage return or
// an absolute move, its numbers left out where they are 1.
static void MoveTo(ScreenPainter* painter, int y, int x, TerminalOutput* output)
{
    if (painter->CursorRow == y && painter->CursorColumn == x)
        return;
    if (painter->CursorRow == y && x == 0) {
        Put(output, "\r", 1);
    } else {
        PutText(output, "\x1b[");
        if (y != 0)
            PutNumber(output, static_cast<unsigned>(y + 1));
        if (x != 0) {
            Put(output, ";", 1);
            PutNumber(output, static_cast<unsigned>(x + 1));
        }
        Put(output, "H", 1);
    }
    painter->CursorRow = static_cast<uint8_t>(y);
    painter->CursorColumn = static_cast<uint8_t>(x);
}

// The cursor moves on by count cells, and stays at the right edge (autowrap is off).
static void Advance(ScreenPainter* painter, int count)
{
    int column = painter->CursorColumn + count;
    painter->CursorColumn = static_cast<uint8_t>(column < ScreenColumns ? column : ScreenColumns - 1);
}

// ---- Painting -------------------------------------------------------------------------

static bool SameCell(Cell a, Cell b) { return a.Character == b.Character && a.Attribute == b.Attribute; }

// Writes the glyph count times: once, then a repeat where the terminal has one and it is shorter.
static void PutGlyphs(ScreenPainter* painter, uint8_t character, int count, TerminalOutput* output)
{
    char glyph[3];
    unsigned length = GlyphUtf8(character, glyph);
    Put(output, glyph, length);
    unsigned more = static_cast<unsigned>(count - 1);
    if (painter->RepeatsCharacters && 3 + Digits(more) < more * length) {
        PutControl(output, more, 'b');
    } else {
        for (; more > 0; --more)
            Put(output, glyph, length);
    }
    Advance(painter, count);
}

// Shows count blanks in background from the cursor on, ending the row when toEnd:
// as spaces (or one and a repeat), or erased where the terminal erases in the
// background colour and that is shorter.
static void PutBlanks(ScreenPainter* painter, uint8_t background, int count, bool toEnd, TerminalOutput* output)
{
    Look blank = {Blank, NoColour, background, false};
    SetColours(painter, blank, output);
    unsigned n = static_cast<unsigned>(count);
    unsigned written = painter->RepeatsCharacters && 4 + Digits(n - 1) < n ? 4 + Digits(n - 1) : n;
    bool erases = painter->ErasesInBackground;
    if (erases && toEnd && painter->ErasesToPictureEdge && 3 < written) {
        PutText(output, "\x1b[K");  // EL: erase to the end of the line
    } else if (erases && toEnd && 3 + Digits(n) < written) {
        PutControl(output, n, 'X');  // ECH: erase n cells; the cursor stays
    } else if (erases && 6 + 2 * Digits(n) < written) {
        PutControl(output, n, 'X');
        PutControl(output, n, 'C');  // CUF: on past them
        Advance(painter, count);
    } else {
        PutGlyphs(painter, Blank, count, output);
    }
}

// Writes the cells of row from the first to the last that differ from before (all
// of them without before), run by run of cells that look the same.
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
    MoveTo(painter, y, first, output);
    for (int x = first; x <= last;) {
        Look look = LookOf(painter, row.Cells[x]);
        int count = 1;
        while (x + count <= last && LookOf(painter, row.Cells[x + count]) == look)
            ++count;
        x += count;
        if (look.Glyph == Blank) {
            PutBlanks(painter, look.Background, count, x == ScreenColumns, output);
        } else {
            SetColours(painter, look, output);
            PutGlyphs(painter, look.Glyph, count, output);
        }
    }
}

// A multiplicative hash over the row's 20 eight-byte words: rows whose hashes
// differ differ.
static uint32_t HashRow(const Row& row)
{
    uint64_t hash = 0;
    for (unsigned i = 0; i < sizeof row; i += 8) {
        uint64_t word;
        memcpy(&word, reinterpret_cast<const uint8_t*>(&row) + i, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    }
    return static_cast<uint32_t>(hash >> 32);
}

// Rows that would have to be written after moving the terminal's rows up by shift
// (down when negative), judged by their hashes.
static int RowsToWrite(const ScreenPainter* painter, const uint32_t* hashes, int shift)
{
    int count = 0;
    for (int y = 0; y < ScreenRows; ++y) {
        int from = y + shift;
        count += from < 0 || from >= ScreenRows || painter->RowHashes[from] != hashes[y];
    }
    return count;
}

// The shift that leaves the fewest rows to write; 0 for none. A wrong guess from
// equal hashes costs bytes, never a wrong screen: each row is compared cell by cell.
static int BestShift(const ScreenPainter* painter, const uint32_t* hashes)
{
    int best = 0, fewest = RowsToWrite(painter, hashes, 0);
    for (int shift = 1 - ScreenRows; shift < ScreenRows; ++shift) {
        int count = RowsToWrite(painter, hashes, shift);
        if (count < fewest) {
            best = shift;
            fewest = count;
        }
    }
    return best;
}

// Moves the terminal's top 25 lines by shift. One line up from the bottom line is
// a line feed, one down from the top a reverse index; the cursor stays where it is.
static void Scroll(ScreenPainter* painter, int shift, TerminalOutput* output)
{
    if (shift == 1 && painter->CursorRow == ScreenRows - 1)
        Put(output, "\n", 1);
    else if (shift == -1 && painter->CursorRow == 0)
        PutText(output, "\x1bM");
    else
        PutControl(output, static_cast<unsigned>(shift > 0 ? shift : -shift), shift > 0 ? 'S' : 'T');
}

// Nothing to do when every row is as painted (the comparison stops at the first
// that is not); else the shift, by row hashes, and the rows it leaves to write.
void PaintScreen(ScreenPainter* painter, const Row* rows, TerminalOutput* output)
{
    int y = 0;
    while (painter->ShadowValid && y < ScreenRows && memcmp(&rows[y], &painter->Shadow[y], sizeof(Row)) == 0)
        ++y;
    if (y == ScreenRows)
        return;
    uint32_t hashes[ScreenRows];
    for (y = 0; y < ScreenRows; ++y)
        hashes[y] = HashRow(rows[y]);
    int shift = 0;
    if (!painter->ShadowValid) {
        PutText(output, "\x1b[1;25r");  // the scroll region, which also puts the cursor home
        painter->CursorRow = painter->CursorColumn = 0;
    } else {
        shift = BestShift(painter, hashes);
        if (shift != 0)
            Scroll(painter, shift, output);
    }
    for (y = 0; y < ScreenRows; ++y) {
        int from = y + shift;
        bool kept = painter->ShadowValid && from >= 0 && from < ScreenRows;
        PaintRow(painter, rows[y], kept ? &painter->Shadow[from] : nullptr, y, output);
    }
    memcpy(painter->Shadow, rows, sizeof painter->Shadow);
    memcpy(painter->RowHashes, hashes, sizeof hashes);
    painter->ShadowValid = true;
}

void ForgetScreen(ScreenPainter* painter)
{
    painter->ShadowValid = false;
    painter->ColoursKnown = false;
}

// ---- The terminal's shortcuts ------------------------------------------------------------

static bool StartsWith(const char* text, const char* start)
{
    if (text == nullptr)
        return false;
    while (*start != 0 && *text == *start)
        ++text, ++start;
    return *start == 0;
}

void ChooseShortcuts(ScreenPainter* painter, const char* term, bool inTmux, bool inScreen)
{
    bool gnuScreen = inScreen || (StartsWith(term, "screen") && !inTmux);
    painter->ErasesInBackground = !gnuScreen;
    painter->RepeatsCharacters = !gnuScreen && (inTmux || StartsWith(term, "xterm") || StartsWith(term, "tmux"));
}
