// The text screen as terminal output: every cell as its code page 437 glyph in
// UTF-8 with its colours as SGR, painted over a 4000-byte shadow of what the
// terminal shows so that only changes are sent, and a screen that is the previous
// one shifted by some rows costs a terminal scroll and the new rows. Pure apart
// from the file descriptor that a full buffer is written to.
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

// What the terminal shows of the 80x25 area at its top left.
struct ScreenPainter {
    ColourMode Colours;
    bool ShadowValid;       // false: the next paint writes every cell
    bool AttributeValid;    // false: the terminal's SGR state is unknown
    uint8_t Attribute;
    Row Shadow[ScreenRows];
};

// Makes the terminal show rows (25 of them), sending only what differs from the
// shadow; a pass that changes nothing writes nothing. Call Flush afterwards.
void PaintScreen(ScreenPainter* painter, const Row* rows, TerminalOutput* output);
// Forgets what the terminal shows: the next paint is complete.
void ForgetScreen(ScreenPainter* painter);
