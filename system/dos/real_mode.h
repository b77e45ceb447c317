// The few real-mode helpers that console/dos/ and system/dos/ share: the calls of
// DOS (interrupt 21h) and of the video BIOS (interrupt 10h), interrupt vectors, and
// copies and reads of far memory (the text screen at B800:0000, the line pool, the
// environment block). The program is one 64 KB segment (CS = DS = ES = SS); every
// helper that loads DS or ES for a call puts it back before returning, and the
// direction flag stays clear. Private to the DOS target.
#pragma once

#include <stdint.h>

constexpr uint16_t TextScreenSegment = 0xB800;
constexpr uint16_t BiosDataSegment = 0x0040;

// The program's own segment and the segment of its program segment prefix (set by
// start.asm before anything else runs).
extern uint16_t ProgramSegment;
extern uint16_t PrefixSegment;

// An offset in the program's segment: pointers of the program are 32-bit values
// whose top half is zero.
inline uint16_t NearOffset(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// DOS, interrupt 21h: AX, BX, CX, DX in and out, DS for the call (the program's
// own segment unless a buffer lies elsewhere). Returns the carry flag: DOS sets it
// when a call fails, with the error code in AX.
inline bool CallDos(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx, uint16_t ds)
{
    bool carry;
    asm volatile("pushw %%ds\n\t"
                 "movw %w[ds], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), [ds] "+S"(ds), "=@ccc"(carry)
                 :
                 : "di", "memory");
    return carry;
}

// The video BIOS, interrupt 10h: AX, BX, CX, DX in; DX:AX out. BP is kept, since
// some BIOSes lose it while scrolling.
inline uint32_t CallVideo(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    asm volatile("pushw %%bp\n\t"
                 "int $0x10\n\t"
                 "popw %%bp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "si", "di", "memory", "cc");
    return static_cast<uint32_t>(dx) << 16 | ax;
}

// The vector of an interrupt as segment (high half) and offset (INT 21h function 35h).
inline uint32_t GetInterruptVector(uint8_t number)
{
    uint16_t ax = static_cast<uint16_t>(0x3500 | number), offset, segment;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %%dx\n\t"
                 "popw %%es"
                 : "+a"(ax), "=b"(offset), "=d"(segment)
                 :
                 : "cx", "si", "di", "memory", "cc");
    return static_cast<uint32_t>(segment) << 16 | offset;
}

// Points an interrupt at segment:offset (INT 21h function 25h).
inline void SetInterruptVector(uint8_t number, uint16_t segment, uint16_t offset)
{
    uint16_t ax = static_cast<uint16_t>(0x2500 | number), bx = 0, cx = 0;
    CallDos(ax, bx, cx, offset, segment);
}

// Copies words from one far address to another.
inline void CopyFarWords(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment, uint16_t fromOffset, uint16_t words)
{
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w[to], %%es\n\t"
                 "movw %w[from], %%ds\n\t"
                 "rep movsw\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+D"(toOffset), "+S"(fromOffset), "+c"(words), [to] "+a"(toSegment), [from] "+d"(fromSegment)
                 :
                 : "memory");
}

// Fills count bytes at segment:offset with value.
inline void FillFarBytes(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count)
{
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep stosb\n\t"
                 "popw %%es"
                 : "+D"(offset), "+c"(count), [segment] "+d"(segment)
                 : "a"(value)
                 : "memory");
}

// One byte and one word of far memory.
inline uint8_t ReadFarByte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline uint16_t ReadFarWord(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\t"
                 "movw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline void WriteFarWord(uint16_t segment, uint16_t offset, uint16_t value)
{
    asm volatile("movw %w0, %%fs\n\t"
                 "movw %w2, %%fs:(%1)"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}
