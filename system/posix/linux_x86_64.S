/* The terminal viewer's system calls on x86-64 Linux, in place of the C library:
   the process entry, and the calls the viewer makes under their POSIX names, each
   a system call of the same arguments. A failed call returns -1 and leaves the
   error in errno, as the C library's do. The rest of the layer (what needs more
   than one call: getenv, sigaction, malloc, ...) is in linux_x86_64.cpp.

   The kernel takes its arguments in rdi, rsi, rdx, r10, r8, r9, the C calling
   convention passes them in rdi, rsi, rdx, rcx, r8, r9: only the fourth moves.
   Variadic calls (open, ioctl, fcntl) pass their arguments in the same registers,
   so one stub serves them too. */

    .text

/* The entry: the kernel leaves argc at the stack pointer, then argv and its null,
   the environment and its null, and the auxiliary vector (pairs of type and value
   up to AT_NULL). main(argc, argv) runs with environ and AuxiliaryVector set, and
   what it returns is the exit status. */
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp              /* the outermost frame */
    pop %rdi                    /* argc */
    mov %rsp, %rsi              /* argv */
    lea 8(%rsi,%rdi,8), %rax    /* the environment */
    mov %rax, environ(%rip)
1:  mov (%rax), %rcx            /* past its null */
    add $8, %rax
    test %rcx, %rcx
    jnz 1b
    mov %rax, AuxiliaryVector(%rip)
    and $-16, %rsp
    call main
    mov %eax, %edi
    jmp _exit

/* SYSTEM_CALL name, number: the C function `name` as Linux system call `number`. */
.macro SYSTEM_CALL name, number
    .globl \name
    .type \name, @function
\name:
    mov $\number, %eax
    jmp SystemCall
.endm

    SYSTEM_CALL read, 0
    SYSTEM_CALL write, 1
    SYSTEM_CALL open, 2
    SYSTEM_CALL close, 3
    SYSTEM_CALL stat, 4
    SYSTEM_CALL poll, 7
    SYSTEM_CALL lseek, 8
    SYSTEM_CALL mmap, 9
    SYSTEM_CALL munmap, 11
    SYSTEM_CALL ioctl, 16
    SYSTEM_CALL getpid, 39
    SYSTEM_CALL kill, 62
    SYSTEM_CALL fcntl, 72
    SYSTEM_CALL getrlimit, 97
    SYSTEM_CALL sysinfo, 99
    SYSTEM_CALL ReadClock, 228  /* clock_gettime, where the vDSO has none (linux_x86_64.cpp) */
    SYSTEM_CALL _exit, 231      /* exit_group: every thread */
    SYSTEM_CALL pipe2, 293
    SYSTEM_CALL SetSignalAction, 13  /* rt_sigaction, with the kernel's struct (see sigaction) */

SystemCall:
    mov %rcx, %r10
    syscall
    cmp $-4095, %rax            /* -1 to -4095: -errno */
    jae 1f
    ret
1:  neg %eax
    mov %eax, ErrorNumber(%rip)
    or $-1, %rax
    ret

/* Where a signal handler returns to (the sigaction's restorer): rt_sigreturn. */
    .globl ReturnFromSignal
    .type ReturnFromSignal, @function
ReturnFromSignal:
    mov $15, %eax
    syscall

/* The string functions the compiler may call for copies and clears it does not
   inline; the smallest forms (the viewer's copies are a few kilobytes at most). */
    .globl memcpy
    .type memcpy, @function
memcpy:
    mov %rdi, %rax
    mov %rdx, %rcx
    rep movsb
    ret

    .globl memset
    .type memset, @function
memset:
    mov %rdi, %r8
    mov %esi, %eax
    mov %rdx, %rcx
    rep stosb
    mov %r8, %rax
    ret

    .globl memcmp
    .type memcmp, @function
memcmp:
    mov %rdx, %rcx
    xor %eax, %eax              /* equal, and ZF set for a count of 0 */
    repe cmpsb
    je 1f
    movzbl -1(%rdi), %eax
    movzbl -1(%rsi), %ecx
    sub %ecx, %eax
1:  ret

    .globl strlen
    .type strlen, @function
strlen:
    xor %eax, %eax
    or $-1, %rcx
    repne scasb                 /* rcx ends at -(length + 2) */
    not %rcx
    lea -1(%rcx), %rax
    ret

/* errno: one process, one thread. */
    .globl __errno_location
    .type __errno_location, @function
__errno_location:
    lea ErrorNumber(%rip), %rax
    ret

    .bss
    .align 8
    .globl environ, AuxiliaryVector
environ:
    .zero 8
AuxiliaryVector:
    .zero 8
ErrorNumber:
    .zero 4

    .section .note.GNU-stack, "", @progbits
