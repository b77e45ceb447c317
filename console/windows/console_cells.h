// A PC text cell as a Windows console cell: the character through code page 437 to
// UTF-16, and the attribute byte, whose bits are the console's own (foreground bits
// 0-3, background bits 4-6), with bit 7 shown as blink or as bright background.
// Pure: no console, no clock; the host's unit tests use it as it is.
#pragma once

#include <stdint.h>

// The VGA blinks at about 1.9 Hz: each phase lasts a little over a quarter second.
constexpr uint32_t BlinkPhaseMs = 267;

// The UTF-16 character the PC shows for a character byte.
uint16_t Cp437Glyph(uint8_t character);

// The console attribute for a PC attribute byte. With bright backgrounds, bit 7 is
// the console's BACKGROUND_INTENSITY as it stands. Otherwise bit 7 is blink: the
// background stays dark, and in the hidden phase the character takes the background
// colour, as a VGA blinks it.
constexpr uint16_t ConsoleAttribute(uint8_t attribute, bool brightBackgrounds, bool blinkHidden)
{
    if (brightBackgrounds || (attribute & 0x80) == 0)
        return attribute;
    uint8_t background = attribute & 0x70;
    return blinkHidden ? static_cast<uint16_t>(background | background >> 4) : static_cast<uint16_t>(attribute & 0x7F);
}
