/* The terminal viewer's process entry on x86-64 Linux, in place of the C library's
   start files (crt1, crti, crtbegin: about 760 bytes of a container's 12000, for
   constructors and destructors the viewer does not have). Exactly what crt1's
   _start does: hand main, argc, argv and the dynamic linker's finaliser (rdx) to
   __libc_start_main, with the stack aligned to 16 bytes. */
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp              /* the outermost frame */
    mov %rdx, %r9               /* rtld_fini */
    pop %rsi                    /* argc */
    mov %rsp, %rdx              /* argv */
    and $-16, %rsp
    push %rax                   /* keeps the alignment */
    push %rsp                   /* stack_end */
    xor %r8d, %r8d              /* fini: none */
    xor %ecx, %ecx              /* init: none */
    mov $main, %rdi
    call *__libc_start_main@GOTPCREL(%rip)
    hlt
    .section .note.GNU-stack, "", @progbits
