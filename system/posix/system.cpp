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

// Pages of the whole address space and of the data segment, from /proc/self/statm.
static bool ReadProcessSize(uint64_t* total, uint64_t* data)
{
    char text[128];
    int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0)
        return false;
    text[got] = 0;
    uint64_t fields[6] = {};
    char* cursor = text;
    for (uint64_t& field : fields)
        field = strtoull(cursor, &cursor, 10);
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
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

void* AllocateMemory(uint32_t bytes) { return malloc(bytes); }
void ReleaseMemory(void* block) { free(block); }

FileHandle OpenFile(const char* path) { return PosixOpenFile(path, &FileError); }
void SetFilePosition(FileHandle file, uint32_t offset) { PosixSetFilePosition(file, offset, &FileError); }
uint16_t ReadFile(FileHandle file, void* buffer, uint16_t count) { return PosixReadFile(file, buffer, count, &FileError); }
uint32_t GetFilePosition(FileHandle file) { return PosixGetFilePosition(file, &FileError); }

// The path the program was started under, as the kernel was given it, so that a
// renamed or moved container finds itself.
void GetProgramPath(char* destination, unsigned capacity)
{
    const char* path = ArgumentZero;
#ifdef __linux__
    const char* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (executed != nullptr)
        path = executed;
#endif
    if (path == nullptr)
        path = "";
    size_t length = strnlen(path, capacity - 1);
    memcpy(destination, path, length);
    destination[length] = 0;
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
