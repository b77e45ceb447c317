// The mouse driver on the Windows console: the console draws its own pointer and
// reports the mouse in cells of the viewer's buffer, whose top left holds the
// picture; the input thread keeps the latest report, and function 0003h gives it in
// driver units, eight to a text cell. Outside the picture the pointer neither
// scrolls nor clicks: it is reported one row below the picture with no button down.
#include "console/windows/windows_console.h"

void CallMouseDriver(MouseRegisters* registers)
{
    switch (registers->AX) {
    case 0x0000: {  // reset: installed when the console has a mouse
        DWORD buttons = 0;
        registers->AX = GetNumberOfConsoleMouseButtons(&buttons) && buttons != 0 ? 0xFFFF : 0x0000;
        // A driver's reset puts the pointer in the middle of the screen; the console
        // reports no position until the mouse first moves.
        AcquireSRWLockExclusive(&InputLock);
        PointerColumn = ScreenColumns / 2;
        PointerRow = ScreenRows / 2;
        ReleaseSRWLockExclusive(&InputLock);
        break;
    }
    case 0x0003: {  // position and buttons, as the input thread left them
        AcquireSRWLockExclusive(&InputLock);
        bool inside = PictureFits && PointerColumn < ScreenColumns && PointerRow < ScreenRows;
        registers->BX = inside ? ButtonsDown : 0;
        registers->CX = static_cast<uint16_t>(PointerColumn * 8);
        registers->DX = static_cast<uint16_t>((inside ? PointerRow : ScreenRows) * 8);
        ReleaseSRWLockExclusive(&InputLock);
        break;
    }
    default:  // 0001h and 0002h: the console shows its pointer by itself
        break;
    }
}

// The viewer runs in 80x25 colour text as far as the mouse unit is concerned.
uint8_t QueryVideoMode() { return 0x03; }
