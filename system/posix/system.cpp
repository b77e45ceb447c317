// The POSIX system services: memory, files (read-only, DOS error numbers), argument
// zero, standard output and the end of the process; and the process entry.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif

#include "system/posix/files.h"
#include "system/system.h"
#include "viewer/viewer.h"

uint16_t FileError;
static const char* ArgumentZero;

// The headroom under a resource limit, given what the process already uses.
static uint64_t Headroom(int resource, uint64_t used)
{
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

static uint64_t PageSize()
{
#ifdef __linux__
    return getauxval(AT_PAGESZ);  // from the kernel, like AT_EXECFN below (sysconf is another import)
#else
    return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
#endif
}

// The whole address space and the data segment in bytes, from /proc/self/statm:
// seven counts of pages separated by single spaces.
static bool ReadProcessSize(uint64_t* total, uint64_t* data)
{
    char text[128];
    int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    ssize_t got = read(file, text, sizeof text);
    close(file);
    if (got <= 0)
        return false;
    uint64_t fields[6] = {};
    unsigned field = 0;
    for (ssize_t i = 0; i < got && field < 6; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            fields[field] = fields[field] * 10 + static_cast<uint64_t>(text[i] - '0');
        else
            ++field;
    }
    uint64_t page = PageSize();
    *total = fields[0] * page;
    *data = fields[5] * page;
    return true;
}

// The least of the memory the system has available and the headroom under the
// address-space and data limits, so that `ulimit -v` shows as memory shortage.
int32_t FreeMemory()
{
    uint64_t free = UINT64_MAX;
    struct sysinfo info;
    if (sysinfo(&info) == 0)
        free = (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    uint64_t total = 0, data = 0;
    if (ReadProcessSize(&total, &data)) {
        uint64_t address = Headroom(RLIMIT_AS, total);
        uint64_t heap = Headroom(RLIMIT_DATA, data);
        if (address < free)
            free = address;
        if (heap < free)
            free = heap;
    }
    return free > INT32_MAX ? INT32_MAX : static_cast<int32_t>(free);
}

PoolBlock AllocatePool(uint32_t bytes) { return static_cast<PoolBlock>(malloc(bytes)); }
void ReleasePool(PoolBlock block) { free(block); }

FileHandle OpenFile(const char* path) { return PosixOpenFile(path, &FileError); }
void SetFilePosition(FileHandle file, uint32_t offset) { PosixSetFilePosition(file, offset, &FileError); }
uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count) { return PosixReadFile(file, buffer, count, &FileError); }
uint32_t GetFilePosition(FileHandle file) { return PosixGetFilePosition(file, &FileError); }
uint32_t SetFilePositionToEnd(FileHandle file) { return PosixSetFilePositionToEnd(file, &FileError); }

// Copies what fits of path (capacity - 1 characters); true when all of it did.
static bool CopyPath(char* destination, unsigned capacity, const char* path)
{
    unsigned length = 0;
    for (; length + 1 < capacity && path[length] != 0; ++length)
        destination[length] = path[length];
    destination[length] = 0;
    return path[length] == 0;
}

// The path the program was started under, as the kernel was given it, so that a
// renamed or moved container finds itself. On Linux, where that path does not fit
// or cannot be opened (the file gone, or a descriptor that the start closed), the
// kernel's own link to the running file instead.
void GetProgramPath(char* destination, unsigned capacity)
{
    const char* path = ArgumentZero;
#ifdef __linux__
    const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (executed != nullptr)
        path = executed;
#endif
    bool whole = CopyPath(destination, capacity, path == nullptr ? "" : path);
#ifdef __linux__
    int file = whole ? open(destination, O_RDONLY | O_CLOEXEC) : -1;
    if (file < 0)
        CopyPath(destination, capacity, "/proc/self/exe");
    else
        close(file);
#else
    (void)whole;
#endif
}

void WriteStandardOutput(const char* text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

extern "C" char __executable_start;

uint32_t CodeLocation(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__executable_start));
}

void EndProgram(uint16_t code) { _exit(code & 0xFF); }

int main(int, char** argv)
{
    ArgumentZero = argv[0];
    RunViewer();
}
