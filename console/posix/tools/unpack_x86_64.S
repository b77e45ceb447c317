/* The entry of the compressed terminal viewer on x86-64 Linux: decodes the
   viewer's code and data into the memory the kernel set aside for them (read and
   write, zeroed), undoes the call filter, makes the code pages read and execute
   only, and jumps to the viewer's own entry with the stack as the kernel left it.
   The format is described in compression.h; compress_executable writes the
   parameters at the end and the stream after them.

   Registers: rsi the stream, rdi the output, r15 the probabilities (on the stack),
   r12d the range, r13d the code, ebx 1 after a match, r14 the last distance. */

/* The probabilities' layout, as in compression.h (16-bit entries). */
    .set Literals, 0
    .set IsMatch, 2 * 2048
    .set IsRepeat, IsMatch + 2 * 2
    .set Distances, IsRepeat + 2
    .set Lengths, Distances + 2 * 64
    .set ProbabilityBytes, Lengths + 2 * 64
    .set ProbabilityCount, ProbabilityBytes / 2

    .text
    .globl _start
    .type _start, @function
_start:
    mov %rsp, %rbp
    sub $ProbabilityBytes, %rsp
    mov %rsp, %rdi
    mov $ProbabilityCount, %ecx
    mov $1024, %eax             /* both bits equally likely */
    rep stosw
    mov %rsp, %r15
    lea Stream(%rip), %rsi
    mov OutputStart(%rip), %edi
    or $-1, %r12d
    lodsl
    bswap %eax
    mov %eax, %r13d
    xor %ebx, %ebx

Next:
    cmp OutputEnd(%rip), %edi
    jae Filter
    lea IsMatch(%r15,%rbx,2), %r8
    call DecodeBit
    jc Match
    movzbl -1(%rdi), %eax       /* the literal's tree: the top 3 bits of the byte before */
    shr $5, %eax
    shl $9, %eax
    lea (%r15,%rax), %r10
    mov $1, %ecx
1:  lea (%r10,%rcx,2), %r8
    call DecodeBit
    adc %ecx, %ecx
    cmp $256, %ecx
    jb 1b
    mov %ecx, %eax
    stosb
    xor %ebx, %ebx
    jmp Next

Match:
    test %ebx, %ebx             /* after a literal: the last distance again? */
    jnz 2f
    lea IsRepeat(%r15), %r8
    call DecodeBit
    jc 3f
2:  lea Distances(%r15), %r10
    call DecodeGamma
    mov %ecx, %r14d
3:  lea Lengths(%r15), %r10
    call DecodeGamma
    inc %ecx
    push %rsi
    mov %rdi, %rsi
    sub %r14, %rsi
    rep movsb                   /* forwards, so a match may overlap its own output */
    pop %rsi
    mov $1, %bl
    jmp Next

/* The call filter undone: each E8 byte's operand less the address after it. */
Filter:
    mov OutputStart(%rip), %edi
    mov OutputEnd(%rip), %ecx
    sub $4, %ecx
1:  cmp %ecx, %edi
    jae Protect
    cmpb $0xE8, (%rdi)
    jne 2f
    sub %edi, 1(%rdi)
    subl $5, 1(%rdi)
    add $4, %edi
2:  inc %edi
    jmp 1b

Protect:
    mov ImageStart(%rip), %edi
    mov ExecutableEnd(%rip), %esi
    sub %edi, %esi
    mov $5, %edx                /* PROT_READ | PROT_EXEC */
    mov $10, %eax               /* mprotect */
    syscall
    test %eax, %eax
    jnz Refused
    mov %rbp, %rsp
    mov Entry(%rip), %eax
    jmp *%rax

Refused:                        /* a system that allows no code in memory once written */
    mov $2, %edi
    lea Message(%rip), %rsi
    mov $MessageLength, %edx
    mov $1, %eax                /* write */
    syscall
    mov $127, %edi
    mov $231, %eax              /* exit_group */
    syscall

/* An interleaved Elias-gamma code, its probabilities at r10: ecx >= 1. */
DecodeGamma:
    mov $1, %ecx
1:  mov %r10, %r8
    call DecodeBit
    jnc 2f
    lea 2(%r10), %r8
    call DecodeBit
    adc %ecx, %ecx
    add $4, %r10
    jmp 1b
2:  ret

/* One bit with the probability at r8, into the carry flag; the probability moves
   a 32nd of the way towards it. Keeps ecx, rdi, r10. */
DecodeBit:
    cmp $0x1000000, %r12d
    jae 1f
    shl $8, %r12d
    shl $8, %r13d
    lodsb
    mov %al, %r13b
1:  movzwl (%r8), %eax
    mov %r12d, %r9d
    shr $11, %r9d
    imul %eax, %r9d             /* the bound between 0 and 1 */
    cmp %r9d, %r13d
    jae 2f
    mov %r9d, %r12d
    neg %eax
    add $2048, %eax
    shr $5, %eax
    add %ax, (%r8)
    clc
    ret
2:  sub %r9d, %r12d
    sub %r9d, %r13d
    shr $5, %eax
    sub %ax, (%r8)
    stc
    ret

Message:
    .ascii "This program cannot unpack its code: executable memory is refused.\n"
    .set MessageLength, . - Message

/* Filled in by compress_executable: addresses below 4 GB. */
ImageStart:     .long 0         /* the first code page */
ExecutableEnd:  .long 0         /* the end of the last code page */
OutputStart:    .long 0
OutputEnd:      .long 0
Entry:          .long 0
Stream:

    .section .note.GNU-stack, "", @progbits
