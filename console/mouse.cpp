// The mouse unit: detects the driver, shows and hides its pointer, and turns the
// driver's coordinates into text cells by a right shift that depends on the video
// mode. Without a driver every operation is inert. Portable over CallMouseDriver.
#include "console/console.h"

bool MousePresent;
uint8_t MouseShiftX;
uint8_t MouseShiftY;

static uint16_t CallDriver(uint16_t function, MouseRegisters* registers)
{
    registers->AX = function;
    registers->BX = registers->CX = registers->DX = 0;
    CallMouseDriver(registers);
    return registers->AX;
}

void SetMouseShifts()
{
    switch (QueryVideoMode()) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x07: // text modes
        MouseShiftX = 3;
        MouseShiftY = 3;
        break;
    case 0x04: case 0x05: case 0x0D: case 0x13: // graphics modes 320 pixels wide
        MouseShiftX = 1;
        MouseShiftY = 0;
        break;
    default:
        MouseShiftX = 0;
        MouseShiftY = 0;
        break;
    }
}

void InitMouse()
{
    MouseRegisters registers;
    MousePresent = CallDriver(0x0000, &registers) == 0xFFFF; // reset: FFFFh when installed
    if (MousePresent)
        SetMouseShifts();
}

void ShowMouse()
{
    MouseRegisters registers;
    if (MousePresent)
        CallDriver(0x0001, &registers);
}

void HideMouse()
{
    MouseRegisters registers;
    if (MousePresent)
        CallDriver(0x0002, &registers);
}

// Each query asks the driver afresh (function 0003h); nothing is kept between queries.
uint16_t MouseColumn()
{
    MouseRegisters registers;
    if (!MousePresent)
        return 0;
    CallDriver(0x0003, &registers);
    return static_cast<uint16_t>(registers.CX >> MouseShiftX);
}

uint16_t MouseRow()
{
    MouseRegisters registers;
    if (!MousePresent)
        return 0;
    CallDriver(0x0003, &registers);
    return static_cast<uint16_t>(registers.DX >> MouseShiftY);
}

bool LeftButtonDown()
{
    MouseRegisters registers;
    if (!MousePresent)
        return false;
    CallDriver(0x0003, &registers);
    return (registers.BX & 1) != 0;
}

bool RightButtonDown()
{
    MouseRegisters registers;
    if (!MousePresent)
        return false;
    CallDriver(0x0003, &registers);
    return (registers.BX & 2) != 0;
}
