// The viewer's own state and procedures: start-up and shut-down with the ways the
// program ends (startup.cpp), the container and the line pool (loader.cpp), and the
// event loop (event_loop.cpp). Every variable starts at zero, as in a new process.
#pragma once

#include <stdint.h>

#include "console/console.h"
#include "system/system.h"
#include "viewer/container.h"

constexpr int LinePoolRows = 500;
constexpr int ClearedPoolRows = 250;      // each load clears rows 1-250
constexpr int32_t FreeMemoryNeeded = 160000;
constexpr uint16_t NormalExitCode = 666;  // the parent sees 154

// ---- Start-up and shut-down (startup.cpp) -----------------------------------

extern uint8_t SavedCursorX;
extern uint8_t SavedCursorY;
extern Row SavedScreen[ScreenRows];
extern char ContainerPath[256];
// Set from the keyboard handler's install to the end: a runtime error then gives
// the console back before it reports.
extern bool ConsoleTaken;

// The program: start-up, the event loop, shut-down. Never returns.
[[noreturn]] void RunViewer();
// Ends the program through ReportRuntimeError when the last file operation failed.
void CheckFileResult();
[[noreturn]] void ReportRuntimeError(uint16_t number, uint32_t location);
// Writes a number's decimal digits through WriteText.
void WriteNumber(int32_t number);

// ---- Container and line pool (loader.cpp) ------------------------------------

extern uint8_t ContainerHeader[HeaderBytes];
extern FileHandle ContainerFile;
extern PoolBlock LinePool;                // 500 rows; row i (1-based) starts (i - 1) * 160 bytes in
extern uint8_t CurrentSection;
extern uint16_t LineCount;
// The container's SAUCE record asks for bright backgrounds (set by OpenContainer).
extern bool BrightBackgrounds;

inline uint8_t SectionCount() { return ContainerHeader[SectionCountOffset]; }

// Ends the program with a message when memory is short; else allocates the pool.
void AllocateLinePool();
// Opens ContainerPath and reads the ContainerHeader and the SAUCE record's flags;
// ends the program on failure.
void OpenContainer();
// Fills the pool with section s; sets CurrentSection and LineCount.
void LoadSection(uint8_t section);
void FreeLinePool();
// Hands pool rows top .. top + 24 to CopyToScreen.
void ShowPoolRows(int32_t top);

// ---- Event loop (event_loop.cpp) ---------------------------------------------

extern int32_t Top;
extern uint16_t SavedTop;
extern bool QuitRequested;

void RunEventLoop();
void GoBack();
