// The mouse driver on a POSIX terminal: the terminal draws its own pointer and
// reports the mouse (SGR reports with any motion); the decoder keeps the latest
// report, and function 0003h gives it in driver units, eight to a text cell.
#include "console/console.h"
#include "console/posix/terminal.h"

void CallMouseDriver(MouseRegisters* registers)
{
    switch (registers->AX) {
    case 0x0000:  // reset: installed where the terminal reports the mouse
        registers->AX = MouseReported ? 0xFFFF : 0x0000;
        // A driver's reset puts the pointer in the middle of the screen; a terminal
        // reports no position until the mouse first moves over it.
        Input.MouseColumn = ScreenColumns / 2;
        Input.MouseRow = ScreenRows / 2;
        break;
    case 0x0003:  // position and buttons, as the SIGIO handler left them
        std::atomic_signal_fence(std::memory_order_acquire);
        registers->BX = Input.MouseButtons;
        registers->CX = static_cast<uint16_t>(Input.MouseColumn * 8);
        registers->DX = static_cast<uint16_t>(Input.MouseRow * 8);
        // While the notice of a small window hides the picture, the pointer is off
        // it (as the decoder puts a pointer beyond it): no button, no edge line.
        if (PictureHidden)
            *registers = MouseRegisters{0x0003, 0, ScreenColumns * 8, ScreenRows * 8};
        break;
    default:  // 0001h and 0002h: the terminal shows its pointer by itself
        break;
    }
}

// The viewer runs in 80x25 colour text as far as the mouse unit is concerned.
uint8_t QueryVideoMode() { return 0x03; }
