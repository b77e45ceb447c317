// The system contract: memory, files, argument zero, standard output and the end
// of the process. Each target realises it under system/<target>/; the viewer
// reaches the platform only through these procedures.
#pragma once

#include <stdint.h>

#include "platform.h"  // system/<target>/platform.h: PoolBlock, ScanLatch, CALLER_ADDRESS

// ---- Memory ----------------------------------------------------------------

// Bytes still available to the program's allocations.
int32_t FreeMemory();

// ---- Files -----------------------------------------------------------------

// Every file operation leaves its result here: 0 on success, else the error
// number (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 150 + critical-error code for a device failure).
extern uint16_t FileError;

using FileHandle = int;

// Opens a file for reading.
FileHandle OpenFile(const char* path);
// Sets the position to an absolute byte offset; at or past the end is no error.
void SetFilePosition(FileHandle file, uint32_t offset);
// Reads up to count bytes; fewer only at the end of the file (0 at or past it).
uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count);
// The current position.
uint32_t GetFilePosition(FileHandle file);
// Sets the position to the end of the file and returns it: the file's size.
uint32_t SetFilePositionToEnd(FileHandle file);

// ---- The line pool's memory --------------------------------------------------

// The pool is one block that may lie outside the memory the program addresses
// directly (on DOS, beyond its 64 KB segment). PoolBlock (platform.h) names it;
// the core reaches its bytes only through these operations and CopyPoolToScreen
// (console.h), never through a pointer of its own.
constexpr PoolBlock NoPool{};
// One block of the given size, or NoPool when it cannot be had.
PoolBlock AllocatePool(uint32_t bytes);
void ReleasePool(PoolBlock block);
// Sets the block's first count bytes to zero.
void ClearPool(PoolBlock block, uint32_t count);
// ReadFile into the block, offset bytes from its start.
uint16_t ReadFileIntoPool(FileHandle file, PoolBlock block, uint32_t offset, uint16_t count);

// ---- Process ---------------------------------------------------------------

// The path the program was started under (argument zero), cut at capacity - 1
// characters and terminated with a zero byte.
void GetProgramPath(char* destination, unsigned capacity);
// Writes text character by character to standard output.
void WriteStandardOutput(const char* text);
// Where in the program's code an address lies, as segment (high 16 bits) and offset.
uint32_t CodeLocation(const void* address);
// Ends the process at once with code modulo 256; touches no device.
[[noreturn]] void EndProgram(uint16_t code);
