// The virtual PC's machine: the shared state block, the log, the clock that only
// moves when the viewer waits or pauses, and the delivery of scheduled key bytes
// through port 60h and the interrupt vector into the installed handler.
#include "console/virtual/virtual_pc.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

VirtualPc* Pc;
void (*VirtualObserveViewer)(LogEntry* entry);
void (*VirtualCaptureViewer)();

void ResetVirtualPc(VirtualPc* pc)
{
    memset(pc, 0, sizeof *pc);
    pc->DisplayRows = ScreenRows;
    pc->StartMode = 0x03;
    pc->Mode = 0x03;
    pc->FreeMemoryBytes = 400000;
    pc->CursorColumn = 1;
    pc->CursorRow = 1;
    for (Cell& cell : pc->Text)
        cell = Cell{' ', 0x07};
}

void LogEvent(Event kind, uint32_t value)
{
    if (Pc->LogCount == VirtualLogSize)
        FailVirtualRun("the device log is full after %u entries", VirtualLogSize);
    LogEntry& entry = Pc->Log[Pc->LogCount++];
    entry = LogEntry{Pc->Clock, kind, value, 0, 0, {}};
    if (VirtualObserveViewer)
        VirtualObserveViewer(&entry);
}

void FailVirtualRun(const char* message, uint32_t value)
{
    snprintf(Pc->Failure, sizeof Pc->Failure, message, value);
    _exit(VirtualFailureStatus);
}

uint8_t InPort(uint16_t port)
{
    if (port != 0x60)
        FailVirtualRun("the viewer read port %Xh", port);
    return Pc->Port60;
}

void OutPort(uint16_t port, uint8_t value)
{
    if (port != 0x20 || value != 0x20)
        FailVirtualRun("the viewer wrote an unexpected port or value (port %Xh)", port);
    Pc->EndOfInterruptCount++;
}

// A due byte goes to the port and raises the keyboard interrupt: with the viewer's
// handler in the vector it reaches LastScan, else the system's handler keeps it.
static void DeliverDueKeys()
{
    while (Pc->NextKey < Pc->KeyCount && Pc->Keys[Pc->NextKey].Time <= Pc->Clock) {
        uint8_t byte = Pc->Keys[Pc->NextKey++].Byte;
        Pc->Port60 = byte;
        if (Pc->Vector9 == 1)
            KeyboardHandler();
        else
            LogEvent(Event::KeyToSystem, byte);
    }
}

void AdvanceClock(uint32_t time)
{
    // Bytes are delivered in time order, each with the clock at its own time.
    while (Pc->NextKey < Pc->KeyCount && Pc->Keys[Pc->NextKey].Time <= time) {
        if (Pc->Keys[Pc->NextKey].Time > Pc->Clock)
            Pc->Clock = Pc->Keys[Pc->NextKey].Time;
        DeliverDueKeys();
    }
    if (time > Pc->Clock)
        Pc->Clock = time;
    Pc->DrawsAtThisTime = 0;
}

ScheduledMouse MouseNow()
{
    ScheduledMouse now{0, 0, 0, 0};
    for (int i = 0; i < Pc->MouseCount && Pc->Mouse[i].Time <= Pc->Clock; ++i)
        now = Pc->Mouse[i];
    return now;
}

// The idle primitive: delivers what is already due, else moves the clock to the
// next scheduled key or mouse change. With nothing left to happen the viewer would
// wait for ever: the run is stopped with a message instead.
void WaitForInput()
{
    if (Pc->NextKey < Pc->KeyCount && Pc->Keys[Pc->NextKey].Time <= Pc->Clock) {
        AdvanceClock(Pc->Clock);
        return;
    }
    uint32_t next = UINT32_MAX;
    if (Pc->NextKey < Pc->KeyCount)
        next = Pc->Keys[Pc->NextKey].Time;
    for (int i = 0; i < Pc->MouseCount; ++i) {
        if (Pc->Mouse[i].Time > Pc->Clock) {
            if (Pc->Mouse[i].Time < next)
                next = Pc->Mouse[i].Time;
            break;
        }
    }
    if (next == UINT32_MAX)
        FailVirtualRun("the viewer waits for input but nothing is left to happen (clock %u ms)", Pc->Clock);
    AdvanceClock(next);
}

void DelayMs(uint16_t milliseconds)
{
    LogEvent(Event::Delay, milliseconds);
    AdvanceClock(Pc->Clock + milliseconds);
}
