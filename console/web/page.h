// What the browser realisation (console/web/, system/web/) shares with the page's
// script (page.js): one block of state at a known address, read and written by
// the script between the core's turns, and the few functions the script provides;
// also what the parts of the realisation share among themselves.
// The core runs as WebAssembly on the page's one thread; it gives the thread back
// to the browser in the three waiting imports below (Asyncify suspends the whole
// call stack there and resumes it later).
#pragma once

#include <stdint.h>

#include "console/cells.h"

// The layout the script reads by offset (page.js, "PageState offsets").
struct PageState {
    Row Screen[ScreenRows];      //    0: the text screen, 4000 bytes
    uint8_t CursorColumn;        // 4000: the text cursor, counted from 1
    uint8_t CursorRow;           // 4001
    bool CursorShown;            // 4002
    bool BrightBackgrounds;      // 4003: attribute bit 7 as background colours 8-15, else blink
    bool PointerShown;           // 4004: between the mouse driver's show and hide
    bool KeyboardTaken;          // 4005: between InstallKeyboardHandler and RemoveKeyboardHandler
    uint8_t KeyboardPort;        // 4006: the keyboard byte KeyboardHandler latches (port 60h)
    uint8_t MouseButtons;        // 4007: bit 0 left, bit 1 right
    uint16_t MouseX;             // 4008: the pointer in eighths of a cell, 0-639
    uint16_t MouseY;             // 4010: 0-199
    char ProgramName[64];        // 4012: the container's file name, zero-terminated
};
static_assert(__builtin_offsetof(PageState, CursorColumn) == 4000);
static_assert(__builtin_offsetof(PageState, MouseX) == 4008);
static_assert(__builtin_offsetof(PageState, ProgramName) == 4012);

extern PageState Page;

#define PAGE_IMPORT(name) __attribute__((import_module("env"), import_name(name)))

// Waits, giving the thread back to the browser: until the next key or pointer event,
extern "C" PAGE_IMPORT("WaitForEvent") void WaitForEvent();
// until milliseconds have passed,
extern "C" PAGE_IMPORT("Sleep") void Sleep(uint16_t milliseconds);
// and, after the screen has changed, only when the core has held the thread for a
// while (a long run of passes that never wait: Home held, say).
extern "C" PAGE_IMPORT("ScreenChanged") void ScreenChanged();
// The program has ended with this code; the script shows it. Does not wait.
extern "C" PAGE_IMPORT("Ended") void Ended(uint16_t code);

// Standard output has no window of its own on the page: it goes onto the text
// screen at the cursor, as DOS writes it to the console, in the attribute that the
// cells there already have (console/web/screen.cpp).
void WriteConsoleCharacters(const char* text);

// Memory from the module's heap (system/web/system.cpp), or null when it is short.
uint8_t* AllocateMemory(uint32_t bytes);
