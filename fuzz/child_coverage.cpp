// Child coverage; see child_coverage.h. This file is compiled without coverage
// instrumentation: an instrumented file that names the counters' section bounds
// keeps the compiler from registering its own counters with libFuzzer.
#include "fuzz/child_coverage.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

// libFuzzer's inline 8-bit counters, one byte per edge, bounded by the linker.
extern "C" __attribute__((weak)) uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((weak)) uint8_t __stop___sancov_cntrs[];

static size_t CounterBytes()
{
    return __start___sancov_cntrs != nullptr ? static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs) : 0;
}

// Shared between the parent and its children.
static uint8_t* Shared()
{
    static uint8_t* shared = [] {
        if (CounterBytes() == 0)
            return static_cast<uint8_t*>(nullptr);
        void* block = mmap(nullptr, CounterBytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            abort();
        return static_cast<uint8_t*>(block);
    }();
    return shared;
}

void PrepareChildCoverage()
{
    if (Shared() != nullptr)
        memset(Shared(), 0, CounterBytes());
}

void HandBackChildCoverage()
{
    if (Shared() != nullptr)
        memcpy(Shared(), __start___sancov_cntrs, CounterBytes());
}

void MergeChildCoverage()
{
    uint8_t* child = Shared();
    for (size_t i = 0; child != nullptr && i < CounterBytes(); ++i) {
        if (child[i] > __start___sancov_cntrs[i])
            __start___sancov_cntrs[i] = child[i];
    }
}
