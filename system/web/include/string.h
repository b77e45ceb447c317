// The part of <string.h> the browser target's code uses: there is no C library
// for freestanding WebAssembly. system/web/system.cpp defines these.
#pragma once

#include <stddef.h>

extern "C" {
void* memset(void* destination, int value, size_t count);
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
}
