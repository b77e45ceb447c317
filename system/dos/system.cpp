// The DOS system services: memory (the line pool is a block of its own from DOS,
// outside the program's segment), argument zero from the environment block,
// standard output, the runtime error location, the end of the process, and the
// process entry with its break and critical-error handlers.
#include <stddef.h>

#include "system/dos/real_mode.h"
#include "system/system.h"
#include "viewer/viewer.h"

uint16_t ProgramSegment;
uint16_t PrefixSegment;
extern uint8_t CriticalError;  // files.cpp

// The compiler's own calls for block copies and clears.
extern "C" void* memcpy(void* destination, const void* source, size_t count)
{
    auto* to = static_cast<uint8_t*>(destination);
    auto* from = static_cast<const uint8_t*>(source);
    while (count-- != 0)
        *to++ = *from++;
    return destination;
}

extern "C" void* memset(void* destination, int value, size_t count)
{
    FillFarBytes(ProgramSegment, NearOffset(destination), static_cast<uint8_t>(value), static_cast<uint16_t>(count));
    return destination;
}

// ---- Memory: paragraphs (16 bytes) from DOS -----------------------------------

// The largest block DOS could give: a request for FFFFh paragraphs always fails
// and leaves that size in BX.
int32_t FreeMemory()
{
    uint16_t ax = 0x4800, bx = 0xFFFF, cx = 0, dx = 0;
    CallDos(ax, bx, cx, dx, ProgramSegment);
    return static_cast<int32_t>(bx) * 16;
}

PoolBlock AllocatePool(uint32_t bytes)
{
    uint16_t ax = 0x4800, bx = static_cast<uint16_t>((bytes + 15) >> 4), cx = 0, dx = 0;
    return CallDos(ax, bx, cx, dx, ProgramSegment) ? NoPool : ax;
}

void ReleasePool(PoolBlock block)
{
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "+a"(ax)
                 : "S"(block)
                 : "bx", "cx", "dx", "di", "memory", "cc");
}

// Cleared in pieces of 32 KB, each from a segment of its own.
void ClearPool(PoolBlock block, uint32_t count)
{
    while (count != 0) {
        uint16_t piece = count > 0x8000 ? 0x8000 : static_cast<uint16_t>(count);
        FillFarBytes(block, 0, 0, piece);
        block = static_cast<PoolBlock>(block + 0x800);
        count -= piece;
    }
}

// ---- Process --------------------------------------------------------------------

// DOS 3.0 and later put the program's path behind the environment strings: after
// the zero byte that ends the last string, the zero byte that ends the block and a
// 16-bit count. Earlier versions have no path there: the path is then empty.
void GetProgramPath(char* destination, unsigned capacity)
{
    uint16_t ax = 0x3000, bx = 0, cx = 0, dx = 0;
    CallDos(ax, bx, cx, dx, ProgramSegment);
    unsigned length = 0;
    if ((ax & 0xFF) >= 3) {
        uint16_t environment = ReadFarWord(PrefixSegment, 0x2C);
        uint16_t at = 0;
        while (ReadFarByte(environment, at) != 0) {
            while (ReadFarByte(environment, at) != 0)
                ++at;
            ++at;
        }
        at = static_cast<uint16_t>(at + 3);
        for (; length + 1 < capacity; ++length) {
            char character = static_cast<char>(ReadFarByte(environment, static_cast<uint16_t>(at + length)));
            if (character == 0)
                break;
            destination[length] = character;
        }
    }
    destination[length] = 0;
}

// Character by character through DOS's direct console output (function 06h), so
// the report follows standard output when it is redirected.
void WriteStandardOutput(const char* text)
{
    for (; *text != 0; ++text) {
        uint16_t ax = 0x0600, bx = 0, cx = 0, dx = static_cast<uint8_t>(*text);
        CallDos(ax, bx, cx, dx, ProgramSegment);
    }
}

// The segment relative to the load segment (the paragraph after the program
// segment prefix) and the offset in it, as DOS programs report code addresses.
uint32_t CodeLocation(const void* address)
{
    uint16_t code;
    asm("movw %%cs, %0" : "=r"(code));
    uint16_t segment = static_cast<uint16_t>(code - (PrefixSegment + 0x10));
    return static_cast<uint32_t>(segment) << 16 | NearOffset(address);
}

// INT 21h function 4Ch: the parent gets the low byte of code.
void EndProgram(uint16_t code)
{
    uint16_t ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF)), bx = 0, cx = 0, dx = 0;
    CallDos(ax, bx, cx, dx, ProgramSegment);
    __builtin_unreachable();
}

// ---- Break and critical-error handling ---------------------------------------------

// Interrupt 23h, break requests (Ctrl+Break, Ctrl+C) that reach DOS before the
// keyboard handler is installed: returning with IRET tells DOS to go on, so a break
// never ends the program (and never with the keyboard handler installed).
extern "C" __attribute__((naked)) void BreakHandler()
{
    asm("iretw");
}

// Interrupt 24h, a device failure during a DOS call (drive not ready, read fault,
// ...): DI's low byte holds the critical-error code. Records 150 + code and answers
// "fail" (AL = 3), so the call returns failed and no abort-retry-fail prompt shows.
extern "C" __attribute__((naked)) void CriticalErrorHandler()
{
    asm("pushw %ax\n\t"
        "movw %di, %ax\n\t"
        "addb $150, %al\n\t"
        "movb %al, %cs:CriticalError\n\t"
        "popw %ax\n\t"
        "movb $3, %al\n\t"             // fail the call
        "iretw");
}

// The process entry, called by start.asm. DOS puts both vectors back from the
// program segment prefix when the program ends.
extern "C" [[noreturn]] void DosMain()
{
    SetInterruptVector(0x23, ProgramSegment, NearOffset(reinterpret_cast<const void*>(BreakHandler)));
    SetInterruptVector(0x24, ProgramSegment, NearOffset(reinterpret_cast<const void*>(CriticalErrorHandler)));
    RunViewer();
}
