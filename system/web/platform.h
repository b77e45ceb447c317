// What the core asks of the browser target (WebAssembly) beyond the contract.
#pragma once

#include <stdint.h>

// The latch's writer is the page's key handler, which runs between the core's turns
// on the page's one thread: a volatile byte is one store.
using ScanLatch = volatile uint8_t;

// WebAssembly code has no return addresses to read (clang's wasm32 target lacks
// __builtin_return_address): the runtime error report's location is 0000:0000.
#define CALLER_ADDRESS() static_cast<void*>(nullptr)

// The pool lies in the module's linear memory: a pointer to its first byte.
using PoolBlock = uint8_t*;
