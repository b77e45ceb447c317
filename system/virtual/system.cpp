// The virtual PC's system services: memory as a configurable number with a failing
// allocation on request, real files on disk with the Nth call of an operation made
// to fail, captured standard output, and an end of process that is recorded.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "console/virtual/virtual_pc.h"
#include "system/posix/files.h"
#include "system/system.h"

uint16_t FileError;

int32_t FreeMemory() { return Pc->FreeMemoryBytes; }

// Fresh blocks hold garbage, as real memory does, so nothing relies on zeros.
PoolBlock AllocatePool(uint32_t bytes)
{
    if (Pc->AllocationFails)
        return NoPool;
    PoolBlock block = static_cast<PoolBlock>(malloc(bytes));
    if (block != NoPool)
        memset(block, 0xA5, bytes);
    return block;
}

void ReleasePool(PoolBlock block) { free(block); }

// Counts the call and, when the test asked for it, fails it with the given number.
static bool InjectedFault(FileOperation operation)
{
    uint32_t call = ++Pc->FileCalls[static_cast<int>(operation)];
    for (int i = 0; i < Pc->FaultCount; ++i) {
        if (Pc->Faults[i].Operation == operation && Pc->Faults[i].Nth == call) {
            FileError = Pc->Faults[i].Error;
            return true;
        }
    }
    return false;
}

FileHandle OpenFile(const char* path)
{
    if (InjectedFault(FileOperation::Open))
        return -1;
    return PosixOpenFile(path, &FileError);
}

void SetFilePosition(FileHandle file, uint32_t offset)
{
    if (!InjectedFault(FileOperation::Position))
        PosixSetFilePosition(file, offset, &FileError);
}

uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count)
{
    if (InjectedFault(FileOperation::Read))
        return 0;
    return PosixReadFile(file, buffer, count, &FileError);
}

uint32_t GetFilePosition(FileHandle file)
{
    if (InjectedFault(FileOperation::Query))
        return 0;
    return PosixGetFilePosition(file, &FileError);
}

uint32_t SetFilePositionToEnd(FileHandle file)
{
    if (InjectedFault(FileOperation::Position))
        return 0;
    return PosixSetFilePositionToEnd(file, &FileError);
}

void GetProgramPath(char* destination, unsigned capacity)
{
    size_t length = strnlen(Pc->ProgramPath, capacity - 1);
    memcpy(destination, Pc->ProgramPath, length);
    destination[length] = 0;
}

void WriteStandardOutput(const char* text)
{
    for (; *text; ++text) {
        if (Pc->StandardOutputLength < static_cast<int>(sizeof Pc->StandardOutput) - 1)
            Pc->StandardOutput[Pc->StandardOutputLength++] = *text;
    }
}

// The virtual PC's code has no segments: the segment part is 0 and the offset the
// low bits of the address, so reports keep the real format.
uint32_t CodeLocation(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) & 0xFFFF);
}

void EndProgram(uint16_t code)
{
    if (VirtualCaptureViewer)
        VirtualCaptureViewer();
    Pc->Ended = true;
    Pc->ExitCode = code;
    LogEvent(Event::Ended, code);
    _exit(code & 0xFF);
}
