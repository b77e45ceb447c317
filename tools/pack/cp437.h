// Code page 437, the character set of the PC's text screen and of SAUCE text:
// each byte's glyph as a Unicode character, and the conversion of UTF-8 text (as
// a command line gives it) into CP437 bytes.
#pragma once

#include <stdint.h>
#include <string>

// The Unicode code point of each CP437 byte's glyph; 00h is a blank (U+0020).
extern const uint16_t Cp437Glyphs[256];

// UTF-8 text as CP437 bytes. Returns false, and in problem what stands in the
// way, for bytes that are not UTF-8, a control character, or a character with no
// CP437 glyph.
bool Utf8ToCp437(const std::string& utf8, std::string& cp437, std::string& problem);

// The same, with a '?' for whatever cannot be converted (for file names).
std::string Utf8ToCp437Lenient(const std::string& utf8);
