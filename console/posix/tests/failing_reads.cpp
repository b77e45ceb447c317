// Runs a program under ptrace to play a disk that fails or hangs, for the
// end-to-end tests (x86-64 Linux). It works on the statically linked viewer, as it
// runs in a container, where a preloaded library could not. Reads of anything but
// regular files are left alone.
//   TESSERA_FAIL_READS=PATH   once PATH exists, every read of a regular file fails
//                             with EIO, as a failing disk would
//   TESSERA_STALL_READS=PATH  while PATH exists, a read of a regular file waits (the
//                             program is busy loading); signals are delivered
//                             meanwhile, as to a read blocked on a slow disk, and
//                             the read starts again after each. PATH.stalled is
//                             written when one starts waiting, PATH.tty when
//                             anything else is read while it waits
// Usage: failing_reads PROGRAM [ARGUMENT...]; the exit status is the program's
// (128 + N when signal N ended it).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool Exists(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

void Note(const char* base, const char* suffix)
{
    char path[4096];
    snprintf(path, sizeof path, "%s%s", base, suffix);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        (void)!write(file, "1\n", 2);
        close(file);
    }
}

bool IsRegularFile(pid_t pid, unsigned long long file)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/fd/%llu", pid, file);
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const char* failTrigger = getenv("TESSERA_FAIL_READS");
    const char* stallTrigger = getenv("TESSERA_STALL_READS");
    pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);

    bool failing = false;   // the read under way is made to fail
    bool sleeping = false;  // the read under way was turned into a short sleep
    bool stalling = false;  // a read waits, in that sleep or in a signal handler
    struct user_regs_struct heldRead = {};  // its registers, to issue it again
    for (;;) {
        if (waitpid(pid, &status, 0) < 0)
            return 1;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        int signal = WSTOPSIG(status);
        int deliver = 0;
        if (signal == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
            struct user_regs_struct registers;
            ptrace(PTRACE_GETREGS, pid, nullptr, &registers);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_read) {
                bool regular = IsRegularFile(pid, registers.rdi);
                if (regular && Exists(failTrigger)) {
                    failing = true;
                    registers.orig_rax = -1;  // no system call at all; EIO at its exit
                    ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
                } else if (regular && Exists(stallTrigger)) {
                    Note(stallTrigger, ".stalled");
                    stalling = sleeping = true;
                    heldRead = registers;
                    registers.orig_rax = SYS_poll;  // poll(nothing, 0, 10 ms): a sleep a signal cuts short
                    registers.rdi = registers.rsi = 0;
                    registers.rdx = 10;
                    ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
                } else if (!regular && Exists(stallTrigger) && stalling) {
                    Note(stallTrigger, ".tty");
                }
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && failing) {
                failing = false;
                registers.rax = static_cast<unsigned long long>(-EIO);
                ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && sleeping) {
                // The read again, from its system call instruction (2 bytes), after
                // whatever signal handler runs first.
                sleeping = false;
                stalling = Exists(stallTrigger);
                heldRead.rax = heldRead.orig_rax;
                heldRead.rip -= 2;
                ptrace(PTRACE_SETREGS, pid, nullptr, &heldRead);
            }
        } else if (signal != SIGTRAP && signal != SIGSTOP) {
            deliver = signal;  // an ordinary signal goes on to the program
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    }
}
