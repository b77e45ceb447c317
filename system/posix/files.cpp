// POSIX file calls for the viewer, read-only, with errno turned into the error
// numbers of the runtime error report.
#include "system/posix/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// errno            DOS number  meaning
// ENOENT           2           file not found (its directory exists)
// ENOENT           3           path not found (a directory on the path is missing)
// ENOTDIR          3           path not found (a component is not a directory)
// ENAMETOOLONG     3           path not found
// ELOOP            3           path not found
// EMFILE, ENFILE   4           too many open files
// EACCES, EPERM    5           access denied
// EISDIR           5           access denied (DOS refuses to open a directory)
// ENXIO, ENODEV,   152         150 + critical error 2: drive not ready
//   ENOMEDIUM
// EIO              161         150 + critical error 11: read fault
// anything else    162         150 + critical error 12: general failure
uint16_t DosErrorFromErrno(int error, const char* path)
{
    switch (error) {
    case ENOENT: {
        // Tell a missing file from a missing directory by looking at the parent:
        // the path is copied and cut at its last '/' (kept for the root).
        char parent[4096];
        char* slash = nullptr;
        for (size_t length = 0; path[length] != 0; ++length) {
            if (length + 1 == sizeof parent)
                return 3;  // longer than any path the system takes
            parent[length] = path[length];
            if (path[length] == '/')
                slash = parent + length;
        }
        if (slash == nullptr)
            return 2;
        if (slash == parent)
            slash[1] = 0;
        else
            *slash = 0;
        struct stat status;
        return stat(parent, &status) == 0 && S_ISDIR(status.st_mode) ? 2 : 3;
    }
    case ENOTDIR: case ENAMETOOLONG: case ELOOP:
        return 3;
    case EMFILE: case ENFILE:
        return 4;
    case EACCES: case EPERM: case EISDIR:
        return 5;
    case ENXIO: case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
        return 152;
    case EIO:
        return 161;
    default:
        return 162;
    }
}

// Opened for reading only: a running executable cannot be opened for writing on
// Linux, and the viewer never writes. A directory opens, but its first read fails
// with EISDIR: access denied, as DOS refuses it.
int PosixOpenFile(const char* path, uint16_t* error)
{
    int file = open(path, O_RDONLY | O_CLOEXEC);
    *error = file < 0 ? DosErrorFromErrno(errno, path) : 0;
    return file;
}

void PosixSetFilePosition(int file, uint32_t offset, uint16_t* error)
{
    *error = lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0 ? DosErrorFromErrno(errno, "") : 0;
}

// Reads until count bytes are in or the file ends, so that fewer means the end.
uint16_t PosixReadFile(int file, void* buffer, uint16_t count, uint16_t* error)
{
    uint16_t total = 0;
    *error = 0;
    while (total < count) {
        ssize_t got = read(file, static_cast<char*>(buffer) + total, count - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = DosErrorFromErrno(errno, "");
            break;
        }
        if (got == 0)
            break;
        total = static_cast<uint16_t>(total + got);
    }
    return total;
}

uint32_t PosixGetFilePosition(int file, uint16_t* error)
{
    off_t position = lseek(file, 0, SEEK_CUR);
    *error = position < 0 ? DosErrorFromErrno(errno, "") : 0;
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

uint32_t PosixSetFilePositionToEnd(int file, uint16_t* error)
{
    off_t position = lseek(file, 0, SEEK_END);
    *error = position < 0 ? DosErrorFromErrno(errno, "") : 0;
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}
