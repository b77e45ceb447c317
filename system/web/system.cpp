// The page's memory, argument zero, standard output and end of the program, the
// entry the script calls (Start), and the few C library functions the compiler
// expects (there is no C library for freestanding WebAssembly).
#include <string.h>

#include "console/console.h"
#include "console/web/page.h"
#include "system/system.h"
#include "viewer/viewer.h"

// ---- Memory: one bump allocator over the module's fixed linear memory ----------

extern uint8_t __heap_base;  // wasm-ld: the first byte after the data and the stack
constexpr uint32_t PageBytes = 65536;

static uint8_t* HeapTop;

static uint8_t* MemoryEnd()
{
    return reinterpret_cast<uint8_t*>(__builtin_wasm_memory_size(0) * PageBytes);
}

static uint8_t* FreeStart()
{
    if (HeapTop == nullptr)
        HeapTop = &__heap_base;
    return HeapTop;
}

int32_t FreeMemory()
{
    return static_cast<int32_t>(MemoryEnd() - FreeStart());
}

uint8_t* AllocateMemory(uint32_t bytes)
{
    uint8_t* block = FreeStart();
    if (bytes > static_cast<uint32_t>(MemoryEnd() - block))
        return nullptr;
    HeapTop = block + bytes;
    return block;
}

PoolBlock AllocatePool(uint32_t bytes)
{
    return AllocateMemory(bytes);
}

// The pool is the last block allocated: releasing it frees it and all after it.
void ReleasePool(PoolBlock block)
{
    if (block != NoPool)
        HeapTop = block;
}

// ---- Process -----------------------------------------------------------------

// Argument zero: the container's file name, which the script gives.
void GetProgramPath(char* destination, unsigned capacity)
{
    unsigned i = 0;
    for (; i + 1 < capacity && i + 1 < sizeof Page.ProgramName && Page.ProgramName[i] != 0; ++i)
        destination[i] = Page.ProgramName[i];
    destination[i] = 0;
}

void WriteStandardOutput(const char* text)
{
    WriteConsoleCharacters(text);
}

// CALLER_ADDRESS gives no address here: the location is 0000:0000.
uint32_t CodeLocation(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// The script records the code and shows that the viewer has ended; the trap then
// unwinds the module's stack, which is never resumed.
void EndProgram(uint16_t code)
{
    Ended(code);
    __builtin_trap();
}

extern "C" __attribute__((export_name("Start"))) void Start()
{
    RunViewer();
}

// ---- What the compiler calls: bulk memory instructions do the work ----------------

extern "C" void* memset(void* destination, int value, size_t count)
{
    __builtin_memset(destination, value, count);
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count)
{
    __builtin_memmove(destination, source, count);
    return destination;
}

extern "C" void* memmove(void* destination, const void* source, size_t count)
{
    __builtin_memmove(destination, source, count);
    return destination;
}

// Where the page's script keeps the core's stack while the core waits (Asyncify's
// data: two pointers, then the saved frames).
alignas(4) uint8_t SuspendedStack[8 + 4096];
