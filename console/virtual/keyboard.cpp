// The virtual PC's keyboard latch: the handler reads port 60h and acknowledges the
// interrupt at port 20h; install and remove go through the emulated vector of
// interrupt 09h, read and set as the DOS vector services would.
#include "console/virtual/virtual_pc.h"

ScanLatch LastScan;
static uint8_t SavedKeyboardHandler;

void KeyboardHandler()
{
    LastScan = InPort(0x60);
    OutPort(0x20, 0x20); // non-specific end of interrupt
}

void InstallKeyboardHandler()
{
    SavedKeyboardHandler = Pc->Vector9;
    LogEvent(Event::VectorRead, SavedKeyboardHandler);
    Pc->Vector9 = 1;
    LogEvent(Event::VectorSet, 1);
    AdvanceClock(Pc->Clock); // a byte already due raises its interrupt now
}

void RemoveKeyboardHandler()
{
    Pc->Vector9 = SavedKeyboardHandler;
    LogEvent(Event::VectorSet, SavedKeyboardHandler);
}
