// The text screen as terminal output: every cell as its code page 437 glyph in
// UTF-8 with its colours as SGR, painted over a 4000-byte shadow of what the
// terminal shows so that only changes are sent, and a screen that is the previous
// one shifted by some rows costs a terminal scroll and the new rows. Colours are
// sent as the parts that change, and not where nothing of them shows (a blank's
// foreground, a full block's background); runs of a glyph are repeated (REP) and
// blanks erased (ECH, EL) where the terminal does that. Pure apart from the file
// descriptor that a full buffer is written to.
#pragma once

#include <stdint.h>

#include "console/cells.h"

enum class ColourMode : uint8_t { Ansi16, Palette256, TrueColour };

// Bytes on their way to the terminal: Put appends, Flush writes them to File.
struct TerminalOutput {
    int File;
    unsigned Length;
    char Bytes[4096];
};

void Put(TerminalOutput* output, const char* bytes, unsigned count);
void PutText(TerminalOutput* output, const char* text);
void PutNumber(TerminalOutput* output, unsigned number);
void Flush(TerminalOutput* output);

// The glyph of a character byte as UTF-8 (1 to 3 bytes, no terminating zero);
// returns the number of bytes. 00h, 20h and FFh are a blank.
unsigned GlyphUtf8(uint8_t character, char* utf8);

// The VGA palette as 24-bit colours, and its nearest entries of the fixed part
// (16-255) of the 256-colour palette.
extern const uint8_t VgaPalette[16][3];
extern const uint8_t NearestPalette256[16];

constexpr uint8_t NoColour = 0xFF;  // a colour the painter has not set, or one a cell does not need

// What the terminal shows of the 80x25 area at its top left, and the terminal state
// the painter's bytes rely on. The shortcuts are chosen once from what the terminal
// is (ChooseShortcuts); each sends fewer bytes for the same screen.
struct ScreenPainter {
    ColourMode Colours;
    bool BrightBackgrounds;     // attribute bit 7 is background colours 8-15, not blink
    bool ErasesInBackground;    // ECH and EL fill with the background colour (back colour erase)
    bool RepeatsCharacters;     // REP (CSI n b) repeats the character written last
    bool ErasesToPictureEdge;   // the terminal is 80 columns wide: EL erases the picture's row only
    bool ShadowValid;           // false: the next paint writes every cell
    bool ColoursKnown;          // false: the three below are unknown
    uint8_t Foreground;         // the terminal's colours as last set: 0-15, NoColour for its default
    uint8_t Background;
    bool Blink;
    uint8_t CursorRow;          // 0-based, set by each complete paint's first step
    uint8_t CursorColumn;
    uint32_t RowHashes[ScreenRows];  // of the shadow's rows
    Row Shadow[ScreenRows];
};

// Makes the terminal show rows (25 of them), sending only what differs from the
// shadow; a pass that changes nothing writes nothing. Call Flush afterwards. A
// complete paint first sets the scroll region to the top 25 lines, which is then
// taken as kept: call ForgetScreen after anything else has written to the terminal.
void PaintScreen(ScreenPainter* painter, const Row* rows, TerminalOutput* output);
// Forgets what the terminal shows: the next paint is complete.
void ForgetScreen(ScreenPainter* painter);
// The shortcuts a terminal takes, from its TERM and whether the viewer runs inside
// tmux (TMUX set) or GNU screen (STY set). GNU screen erases in its default colours
// and has no REP; tmux and the terminals named xterm-* (xterm, kitty, VTE,
// ...) have both; every other terminal gets the erases only.
void ChooseShortcuts(ScreenPainter* painter, const char* term, bool inTmux, bool inScreen);
