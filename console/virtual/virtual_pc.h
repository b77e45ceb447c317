// The virtual PC: the test target. One block of state, shared with the test
// process, stands in for the text screen memory, the BIOS video services, the
// keyboard controller with its interrupt vector, the mouse driver, a virtual clock,
// memory, files with injectable faults, standard output and the end of the process.
// A test fills in the set-up part, runs the real viewer against it in a fresh
// process and then inspects the rest.
#pragma once

#include <stdint.h>

#include "console/console.h"

constexpr int VirtualMaxRows = 50;

struct ScheduledKey {
    uint32_t Time;  // virtual ms
    uint8_t Byte;   // scan code set 1
};

// From Time on the mouse stands at X, Y (driver units, eight per cell) with these buttons.
struct ScheduledMouse {
    uint32_t Time;
    uint16_t X;
    uint16_t Y;
    uint8_t Buttons;  // bit 0 left, bit 1 right
};

enum class FileOperation : uint8_t { Open, Position, Read, Query };

// The Nth call (1-based) of that operation fails with Error.
struct FileFault {
    FileOperation Operation;
    uint16_t Nth;
    uint16_t Error;
};

enum class Event : uint8_t {
    ModeSet,        // Value: the mode InitConsole switched to
    CursorShape,    // Value: CX of the video interrupt's function 01h
    MouseReset,
    MouseShow,
    MouseHide,
    Delay,          // Value: ms
    Draw,           // Top and Section as the viewer had them
    VectorRead,     // Value: the vector read (0 the system's handler, 1 KeyboardHandler)
    VectorSet,      // Value: the vector set
    KeyToSystem,    // Value: a byte that arrived with the system's handler in place
    LineEnd,        // Value: the cursor row after the line end
    Ended,          // Value: exit code
    BrightBackgrounds,  // Value: 1 bit 7 as bright backgrounds, 0 as blink
};

// What a screen shows, told from row labels ("S<section> R<row>", see the tests'
// harness): the label on line 0, how many lines from the top continue it row by
// row, and whether every line after those is empty (zero bytes, as the pool's rows
// beyond a short section are).
struct ShownRows {
    uint8_t Section;    // 0: line 0 carries no label
    uint16_t FirstRow;
    uint8_t Lines;
    bool BlankBelow;
};

struct LogEntry {
    uint32_t Time;
    Event Kind;
    uint32_t Value;
    int32_t Top;        // the viewer's Top and CurrentSection at the time (filled by the observer)
    uint8_t Section;
    ShownRows Shown;    // for a draw: what the screen shows afterwards (filled by the observer)
};

constexpr int VirtualLogSize = 8192;

struct VirtualPc {
    // ---- set-up, filled in by the test ----
    uint8_t DisplayRows;            // 25 unless set
    uint8_t StartMode;              // video mode at start (3 unless set)
    int32_t FreeMemoryBytes;
    bool AllocationFails;
    char ProgramPath[256];
    FileFault Faults[8];
    int FaultCount;
    bool MouseInstalled;
    ScheduledKey Keys[1024];
    int KeyCount;
    ScheduledMouse Mouse[512];
    int MouseCount;
    uint32_t DrawCostMs;            // virtual time each CopyToScreen takes

    // ---- devices ----
    Cell Text[VirtualMaxRows * ScreenColumns];
    uint8_t Mode;
    bool BrightBackgrounds;         // attribute bit 7 shown as background colours 8-15
    uint8_t CursorColumn;           // 1-based
    uint8_t CursorRow;              // 1-based
    bool PointerVisible;
    uint8_t Port60;
    uint32_t EndOfInterruptCount;   // writes of 20h to port 20h
    uint8_t Vector9;                // 0 the system's handler, 1 KeyboardHandler
    uint32_t Clock;
    int NextKey;
    uint32_t FileCalls[4];
    uint32_t DrawsAtThisTime;
    uint32_t DriverQueries;

    // ---- what happened ----
    char StandardOutput[512];
    int StandardOutputLength;
    LogEntry Log[VirtualLogSize];
    int LogCount;
    bool Ended;
    uint16_t ExitCode;
    char Failure[256];              // set when the virtual PC stopped the run itself

    // ---- the viewer's state at the end, filled in by the test's hook ----
    int32_t Top;
    uint16_t SavedTop;
    uint8_t CurrentSection;
    uint16_t LineCount;
    bool QuitRequested;
    uint8_t LastScan;
    bool PoolCaptured;
    Row Pool[500];
};

// The machine the current process runs on (shared with the test process).
extern VirtualPc* Pc;

// Filled in by the test harness: fills the Top and Section of a log entry, and
// takes the viewer's state into Pc just before the process ends.
extern void (*VirtualObserveViewer)(LogEntry* entry);
extern void (*VirtualCaptureViewer)();

// Applies the defaults of a new machine to a zeroed VirtualPc.
void ResetVirtualPc(VirtualPc* pc);
// Appends to the log.
void LogEvent(Event kind, uint32_t value);
// Stops the run with a message for the test (the process ends with VirtualFailureStatus).
[[noreturn]] void FailVirtualRun(const char* message, uint32_t value);
constexpr int VirtualFailureStatus = 251;

// Advances the clock to time, delivering every scheduled key byte that falls due.
void AdvanceClock(uint32_t time);
// The mouse as it stands at the current clock.
ScheduledMouse MouseNow();
// The emulated ports.
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);
