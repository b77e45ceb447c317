// What the core asks of the 16-bit real-mode DOS target beyond the contract.
#pragma once

#include <stdint.h>

// The latch's writer is the keyboard interrupt: a volatile byte is one mov.
using ScanLatch = volatile uint8_t;

// The code address the function using it returns to (the runtime error report's location).
#define CALLER_ADDRESS() __builtin_return_address(0)

// The pool lies outside the program's 64 KB segment: the paragraph (segment) where
// it starts, 0 for none. Only the pool operations turn it into far addresses.
using PoolBlock = uint16_t;
