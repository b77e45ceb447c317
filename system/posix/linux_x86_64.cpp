// The rest of the terminal viewer's C library on x86-64 Linux (the process entry,
// the system calls and the string functions are in linux_x86_64.S): the
// environment and the auxiliary vector, the clock, signal actions in the kernel's
// layout, the terminal settings and memory. The system's headers declare them all,
// so each definition is checked against its declaration. Built only where the
// viewer is linked without the C library (see console/posix/CMakeLists.txt).
#include <elf.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <sys/ioctl.h>

extern "C" {

long SetSignalAction(int signal, const void* action, void* old, unsigned long maskBytes);
long ReadClock(clockid_t clock, struct timespec* time);  // the system call
void ReturnFromSignal();
extern const unsigned long* AuxiliaryVector;  // pairs of type and value, up to AT_NULL (set by _start)

char* getenv(const char* name) noexcept
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* text = *entry;
        const char* wanted = name;
        while (*wanted != 0 && *text == *wanted)
            ++text, ++wanted;
        if (*wanted == 0 && *text == '=')
            return const_cast<char*>(text + 1);
    }
    return nullptr;
}

unsigned long getauxval(unsigned long type) noexcept
{
    for (const unsigned long* pair = AuxiliaryVector; pair[0] != AT_NULL; pair += 2) {
        if (pair[0] == type)
            return pair[1];
    }
    return 0;
}

// ---- The clock --------------------------------------------------------------------

// The kernel maps a small shared object of its own, the vDSO, into every process:
// its clock_gettime reads the clock without a system call. Found by its symbol
// table (through DT_HASH, whose second word counts the symbols); null without one.
using ClockFunction = int (*)(clockid_t, struct timespec*);

static ClockFunction FindFastClock()
{
    auto base = reinterpret_cast<const uint8_t*>(getauxval(AT_SYSINFO_EHDR));
    if (base == nullptr)
        return nullptr;
    auto header = reinterpret_cast<const Elf64_Ehdr*>(base);
    auto segments = reinterpret_cast<const Elf64_Phdr*>(base + header->e_phoff);
    const uint8_t* bias = nullptr;  // where its address 0 lies
    const Elf64_Dyn* dynamic = nullptr;
    for (unsigned i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD && bias == nullptr)
            bias = base + segments[i].p_offset - segments[i].p_vaddr;
        if (segments[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const Elf64_Dyn*>(base + segments[i].p_offset);
    }
    const Elf64_Sym* symbols = nullptr;
    const char* names = nullptr;
    const Elf32_Word* hash = nullptr;
    for (; dynamic != nullptr && dynamic->d_tag != DT_NULL; ++dynamic) {
        const uint8_t* at = bias + dynamic->d_un.d_ptr;
        if (dynamic->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<const Elf64_Sym*>(at);
        else if (dynamic->d_tag == DT_STRTAB)
            names = reinterpret_cast<const char*>(at);
        else if (dynamic->d_tag == DT_HASH)
            hash = reinterpret_cast<const Elf32_Word*>(at);
    }
    if (symbols == nullptr || names == nullptr || hash == nullptr)
        return nullptr;
    for (Elf32_Word i = 0; i < hash[1]; ++i) {
        const char* name = names + symbols[i].st_name;
        const char* wanted = "__vdso_clock_gettime";
        while (*wanted != 0 && *name == *wanted)
            ++name, ++wanted;
        if (*wanted == 0 && *name == 0 && symbols[i].st_value != 0)
            return reinterpret_cast<ClockFunction>(bias + symbols[i].st_value);
    }
    return nullptr;
}

// The vDSO's function is sought on the first call; a signal handler that comes
// meanwhile and seeks it too finds the same.
int clock_gettime(clockid_t clock, struct timespec* time) noexcept
{
    static ClockFunction fast = FindFastClock();
    return fast != nullptr ? fast(clock, time) : static_cast<int>(ReadClock(clock, time));
}

// ---- Signals ------------------------------------------------------------------------

// The kernel's struct sigaction: a 64-bit mask and the restorer the handler returns to.
struct KernelSignalAction {
    void* Handler;
    unsigned long Flags;
    void (*Restorer)();
    unsigned long Mask;
};
constexpr unsigned long RestorerFlag = 0x04000000;  // SA_RESTORER

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) noexcept
{
    KernelSignalAction kernel = {}, before = {};
    if (action != nullptr) {
        kernel.Handler = reinterpret_cast<void*>(action->sa_handler);
        kernel.Flags = static_cast<unsigned>(action->sa_flags) | RestorerFlag;  // SA_RESETHAND is the int's sign
        kernel.Restorer = ReturnFromSignal;
        memcpy(&kernel.Mask, &action->sa_mask, sizeof kernel.Mask);  // signals 1-64
    }
    if (SetSignalAction(signal, action != nullptr ? &kernel : nullptr, &before, sizeof kernel.Mask) != 0)
        return -1;
    if (old != nullptr) {
        *old = {};
        old->sa_handler = reinterpret_cast<void (*)(int)>(before.Handler);
        old->sa_flags = static_cast<int>(static_cast<unsigned>(before.Flags & ~RestorerFlag));
        memcpy(&old->sa_mask, &before.Mask, sizeof before.Mask);
    }
    return 0;
}

// One thread: the signal is delivered to it before kill returns.
int raise(int signal) noexcept { return kill(getpid(), signal); }

// ---- Terminal settings ----------------------------------------------------------------

// The kernel's struct termios is the C library's without the speeds at its end.
int tcgetattr(int file, struct termios* settings) noexcept { return ioctl(file, TCGETS, settings); }

// TCSANOW, TCSADRAIN and TCSAFLUSH are 0, 1 and 2; TCSETS, TCSETSW and TCSETSF follow each other.
int tcsetattr(int file, int when, const struct termios* settings) noexcept
{
    return ioctl(file, TCSETS + static_cast<unsigned>(when), settings);
}

// ---- Memory -----------------------------------------------------------------------------

// Each block is a mapping of its own, its size kept in the 16 bytes before it.
void* malloc(size_t bytes) noexcept
{
    size_t total = bytes + 16;
    void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    *static_cast<size_t*>(mapped) = total;
    return static_cast<char*>(mapped) + 16;
}

void free(void* block) noexcept
{
    if (block == nullptr)
        return;
    char* mapped = static_cast<char*>(block) - 16;
    munmap(mapped, *reinterpret_cast<size_t*>(mapped));
}

}  // extern "C"
