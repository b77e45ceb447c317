// What the core asks of the terminal target beyond the contract: the keyboard
// latch's type, the caller's address for the runtime error report, and how the
// line pool's memory is named. Every target has a platform.h of its own; the
// build puts the target's system/<target>/ on the include path.
#pragma once

#include <atomic>
#include <stdint.h>

// The latch's writer is a signal handler or another thread: a lock-free atomic byte.
using ScanLatch = std::atomic<uint8_t>;
static_assert(ScanLatch::is_always_lock_free);

// The code address the function using it returns to (the runtime error report's location).
#define CALLER_ADDRESS() __builtin_return_address(0)

// The pool lies in ordinary memory: a pointer to its first byte.
using PoolBlock = uint8_t*;
