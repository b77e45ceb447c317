// Preloaded into the viewer by the end-to-end tests: once the file named by
// TESSERA_FAIL_READS exists, every read of a regular file fails with EIO, as a
// failing disk would. Reads of the terminal are left alone.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" ssize_t read(int file, void* buffer, size_t count)
{
    using ReadFunction = ssize_t (*)(int, void*, size_t);
    static ReadFunction realRead = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    const char* trigger = getenv("TESSERA_FAIL_READS");
    struct stat status;
    if (trigger != nullptr && access(trigger, F_OK) == 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    return realRead(file, buffer, count);
}
