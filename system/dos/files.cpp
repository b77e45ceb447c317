// DOS file calls for the viewer (interrupt 21h): open, position, read, position
// query, with DOS's own error codes. A device failure during a call goes to the
// critical-error handler (system.cpp), which answers "fail"; the call then fails
// with 150 + the critical-error code instead of DOS's code. Reads into the line
// pool go straight into far memory, with DS pointing at the pool for the call.
#include "system/dos/real_mode.h"
#include "system/system.h"

uint16_t FileError;
// 150 + the code of a critical error met during the current file call, else 0.
// Written by the critical-error handler (system.cpp).
uint8_t CriticalError;

// One DOS file call; FileError tells its outcome. Returns DX:AX.
static uint32_t CallFileService(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t ds)
{
    CriticalError = 0;
    bool failed = CallDos(ax, bx, cx, dx, ds);
    FileError = !failed ? 0 : CriticalError != 0 ? CriticalError : ax;
    return failed ? 0 : static_cast<uint32_t>(dx) << 16 | ax;
}

// Opened for reading and writing (AL = 2), as the viewer asks: a write-protected
// container is refused with "access denied" although it is only read.
FileHandle OpenFile(const char* path)
{
    return static_cast<FileHandle>(CallFileService(0x3D02, 0, 0, NearOffset(path), ProgramSegment));
}

void SetFilePosition(FileHandle file, uint32_t offset)
{
    CallFileService(0x4200, static_cast<uint16_t>(file), static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset),
                    ProgramSegment);
}

uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count)
{
    return static_cast<uint16_t>(CallFileService(0x3F00, static_cast<uint16_t>(file), count, NearOffset(buffer), ProgramSegment));
}

uint32_t GetFilePosition(FileHandle file) { return CallFileService(0x4201, static_cast<uint16_t>(file), 0, 0, ProgramSegment); }

uint32_t SetFilePositionToEnd(FileHandle file)
{
    return CallFileService(0x4202, static_cast<uint16_t>(file), 0, 0, ProgramSegment);
}

// The pool byte at offset is the far address (block + offset / 16):(offset % 16).
uint16_t ReadFileIntoPool(FileHandle file, PoolBlock block, uint32_t offset, uint16_t count)
{
    uint16_t segment = static_cast<uint16_t>(block + (offset >> 4));
    return static_cast<uint16_t>(CallFileService(0x3F00, static_cast<uint16_t>(file), count, offset & 15, segment));
}
