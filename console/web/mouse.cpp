// The mouse driver on the page: the script keeps the pointer's place (in eighths of
// a cell, as a driver reports it in text mode) and the buttons in the page state;
// functions 0000h-0003h answer from there. A reset puts the pointer in the middle
// of the screen (column 40, row 12), and the script puts it back there whenever the
// pointer leaves the picture, so that it never rests on an edge line by itself.
#include "console/console.h"
#include "console/web/page.h"

constexpr uint16_t MiddleX = 40 * 8;
constexpr uint16_t MiddleY = 12 * 8;

void CallMouseDriver(MouseRegisters* registers)
{
    switch (registers->AX) {
    case 0x0000:  // reset: a browser always has a pointer
        Page.MouseX = MiddleX;
        Page.MouseY = MiddleY;
        Page.PointerShown = false;
        registers->AX = 0xFFFF;
        break;
    case 0x0001:
        Page.PointerShown = true;
        break;
    case 0x0002:
        Page.PointerShown = false;
        break;
    case 0x0003:
        registers->BX = Page.MouseButtons;
        registers->CX = Page.MouseX;
        registers->DX = Page.MouseY;
        break;
    default:
        break;
    }
}

// The page is always the 80x25 colour text mode.
uint8_t QueryVideoMode()
{
    return 0x03;
}
