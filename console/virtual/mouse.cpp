// The virtual PC's mouse driver (functions 0000h-0003h over the scheduled mouse
// timeline) and the video interrupt's mode query.
#include "console/virtual/virtual_pc.h"

// AX selects the function. 0 reports FFFFh with a mouse installed and 0 without one; 1 and 2 show
// and hide the pointer; 3 returns the buttons in BX and the position in CX and DX as scheduled at
// the current clock. Any other value stops the run.
void CallMouseDriver(MouseRegisters* registers)
{
    switch (registers->AX) {
    case 0x0000:
        LogEvent(Event::MouseReset, Pc->MouseInstalled);
        registers->AX = Pc->MouseInstalled ? 0xFFFF : 0x0000;
        break;
    case 0x0001:
        Pc->PointerVisible = true;
        LogEvent(Event::MouseShow, 0);
        break;
    case 0x0002:
        Pc->PointerVisible = false;
        LogEvent(Event::MouseHide, 0);
        break;
    case 0x0003: {
        if (!Pc->MouseInstalled)
            FailVirtualRun("function 3 called without a mouse driver (clock %u ms)", Pc->Clock);
        ScheduledMouse now = MouseNow();
        Pc->DriverQueries++;
        registers->BX = now.Buttons;
        registers->CX = now.X;
        registers->DX = now.Y;
        break;
    }
    default:
        FailVirtualRun("unknown mouse function %Xh", registers->AX);
    }
}

// Returns the current mode, which InitConsole may have changed from StartMode to 03h.
uint8_t QueryVideoMode() { return Pc->Mode; }
