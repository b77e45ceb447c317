// The keyboard latch: KeyboardHandler takes over interrupt 09h (IRQ 1) from the
// install to the remove. It stores each byte of the keyboard controller (port 60h)
// into LastScan in one store and acknowledges the interrupt itself; the system's
// own handler never sees a key meanwhile, so no key reaches the type-ahead buffer
// and no break, pause or reboot combination acts.
#include "console/console.h"
#include "system/dos/real_mode.h"

ScanLatch LastScan;
// The interrupt 09h handler found at the install: segment (high half) and offset.
static uint32_t SavedKeyboardHandler;

// Saves AX, the one register it uses; reaches LastScan through CS, which is the
// program's segment whatever DS the interrupted code had loaded. Interrupts stay
// disabled from entry to IRET.
__attribute__((naked)) void KeyboardHandler()
{
    asm("pushw %ax\n\t"
        "inb $0x60, %al\n\t"            // the keyboard controller's data port
        "movb %al, %cs:LastScan\n\t"
        "movb $0x20, %al\n\t"           // non-specific end of interrupt
        "outb %al, $0x20\n\t"           // to the master interrupt controller
        "popw %ax\n\t"
        "iretw");
}

void InstallKeyboardHandler()
{
    SavedKeyboardHandler = GetInterruptVector(0x09);
    SetInterruptVector(0x09, ProgramSegment, NearOffset(reinterpret_cast<const void*>(KeyboardHandler)));
}

void RemoveKeyboardHandler()
{
    SetInterruptVector(0x09, static_cast<uint16_t>(SavedKeyboardHandler >> 16), static_cast<uint16_t>(SavedKeyboardHandler));
}
