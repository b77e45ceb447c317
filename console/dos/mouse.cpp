// The mouse driver (interrupt 33h) and the video mode query (interrupt 10h
// function 0Fh) under the portable mouse unit (console/mouse.cpp).
#include "console/console.h"
#include "system/dos/real_mode.h"

// Without a driver the vector of interrupt 33h may be 0000:0000, and calling it
// would jump to address 0: a null vector answers as an absent driver (AX = 0).
void CallMouseDriver(MouseRegisters* registers)
{
    uint16_t ax = 0, bx = registers->BX, cx = registers->CX, dx = registers->DX;
    if (GetInterruptVector(0x33) != 0) {
        ax = registers->AX;
        asm volatile("int $0x33" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "si", "di", "memory", "cc");
    }
    registers->AX = ax;
    registers->BX = bx;
    registers->CX = cx;
    registers->DX = dx;
}

uint8_t QueryVideoMode() { return static_cast<uint8_t>(CallVideo(0x0F00)); }
