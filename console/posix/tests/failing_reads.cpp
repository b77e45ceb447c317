// Preloaded into the viewer by the end-to-end tests, to play a disk that fails or
// hangs. Reads of the terminal are left alone.
//   TESSERA_FAIL_READS=PATH   once PATH exists, every read of a regular file fails
//                             with EIO, as a failing disk would
//   TESSERA_STALL_READS=PATH  while PATH exists, a read of a regular file waits (the
//                             viewer is busy loading); PATH.stalled is written when
//                             one starts waiting, PATH.tty when the terminal is read
//                             while it waits
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static volatile sig_atomic_t Stalled;  // a read of a regular file is waiting

// Writes a line to base + suffix. Async-signal-safe: the terminal is read in a signal handler.
static void Note(const char* base, const char* suffix)
{
    char path[4096];
    if (strlen(base) + strlen(suffix) >= sizeof path)
        return;
    strcat(strcpy(path, base), suffix);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        (void)!write(file, "1\n", 2);
        close(file);
    }
}

extern "C" ssize_t read(int file, void* buffer, size_t count)
{
    using ReadFunction = ssize_t (*)(int, void*, size_t);
    static ReadFunction realRead = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    struct stat status;
    bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    const char* trigger = getenv("TESSERA_FAIL_READS");
    if (trigger != nullptr && regular && access(trigger, F_OK) == 0) {
        errno = EIO;
        return -1;
    }
    const char* stall = getenv("TESSERA_STALL_READS");
    if (stall != nullptr && regular && access(stall, F_OK) == 0) {
        Note(stall, ".stalled");
        Stalled = 1;
        while (access(stall, F_OK) == 0)
            usleep(10000);  // a signal cuts a sleep short: the loop goes on
        Stalled = 0;
    } else if (stall != nullptr && !regular && Stalled) {
        Note(stall, ".tty");
    }
    return realRead(file, buffer, count);
}
