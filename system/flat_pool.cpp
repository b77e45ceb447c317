// The line pool in ordinary memory, for every target whose pool the program
// addresses directly (all but 16-bit DOS): PoolBlock is a pointer, and the pool
// operations are plain memory operations and the target's own file read and
// screen copy. The target still provides AllocatePool and ReleasePool.
#include <string.h>

#include "console/console.h"
#include "system/system.h"

void ClearPool(PoolBlock block, uint32_t count) { memset(block, 0, count); }

uint16_t ReadFileIntoPool(FileHandle file, PoolBlock block, uint32_t offset, uint16_t count)
{
    return ReadFile(file, block + offset, count);
}

void CopyPoolToScreen(PoolBlock block, uint32_t offset)
{
    CopyToScreen(reinterpret_cast<const Row*>(block + offset));
}
