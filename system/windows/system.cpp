// The Windows system services without a C runtime: the process entry, memory,
// standard output, code locations and the end of the process, over kernel32 alone.
// Also memset and memcpy, which the compiler may call on its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "system/system.h"
#include "viewer/viewer.h"

extern "C" {
void* memset(void* destination, int value, size_t count)
{
    void* start = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
    return start;
}

void* memcpy(void* destination, const void* source, size_t count)
{
    void* start = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
    return start;
}
}

// What the system reports as available physical memory, at most INT32_MAX.
int32_t FreeMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullAvailPhys > INT32_MAX ? INT32_MAX : static_cast<int32_t>(status.ullAvailPhys);
}

PoolBlock AllocatePool(uint32_t bytes)
{
    return static_cast<PoolBlock>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void ReleasePool(PoolBlock block)
{
    if (block != NoPool)
        VirtualFree(block, 0, MEM_RELEASE);
}

// Standard output as the process was given it: the console (the user's screen
// buffer, since the viewer gives its own back before it reports) or a file.
void WriteStandardOutput(const char* text)
{
    DWORD length = 0;
    while (text[length] != 0)
        ++length;
    DWORD written;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE)
        WriteFile(output, text, length, &written, nullptr);
}

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The address's offset in the program's image (its RVA): segment and offset are
// its high and low 16 bits.
uint32_t CodeLocation(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__ImageBase));
}

// The parent sees the code modulo 256, as on DOS: 666 arrives as 154.
void EndProgram(uint16_t code) { ExitProcess(code & 0xFF); }

// The process entry (no C runtime: nothing to set up).
extern "C" [[noreturn]] void Start() { RunViewer(); }
