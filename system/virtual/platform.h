// The virtual PC runs the core as an ordinary process, as the terminal target does:
// the same latch type, caller address and pool memory.
#pragma once

#include "system/posix/platform.h"
