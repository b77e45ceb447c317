// POSIX file calls with DOS error numbers, shared by the POSIX system services and
// the virtual PC (which reads real files and adds injected faults on top).
#pragma once

#include <stdint.h>

// The DOS error number for an errno left by a file call on path.
uint16_t DosErrorFromErrno(int error, const char* path);

// Each returns its result and sets *error to 0 or a DOS error number.
int PosixOpenFile(const char* path, uint16_t* error);
void PosixSetFilePosition(int file, uint32_t offset, uint16_t* error);
uint16_t PosixReadFile(int file, void* buffer, uint16_t count, uint16_t* error);
uint32_t PosixGetFilePosition(int file, uint16_t* error);
uint32_t PosixSetFilePositionToEnd(int file, uint16_t* error);
