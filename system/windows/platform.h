// What the core asks of the Windows console target beyond the contract: the keyboard
// latch's type, the caller's address for the runtime error report, and how the line
// pool's memory is named.
#pragma once

#include <atomic>
#include <stdint.h>

// The latch's writer is the console's input thread: a lock-free atomic byte.
using ScanLatch = std::atomic<uint8_t>;
static_assert(ScanLatch::is_always_lock_free);

// The code address the function using it returns to (the runtime error report's location).
#define CALLER_ADDRESS() __builtin_return_address(0)

// The pool lies in ordinary memory: a pointer to its first byte.
using PoolBlock = uint8_t*;
