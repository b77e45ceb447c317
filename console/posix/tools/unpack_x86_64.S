/* The entry of the compressed terminal viewer on x86-64 Linux: decodes the
   viewer's code and data into the memory the kernel set aside for them (read and
   write, zeroed), undoes the call filter, makes the code pages read and execute
   only, and jumps to the viewer's own entry with the stack as the kernel left it.
   The format is described in compression.h; compress_executable writes the
   parameters at the end and the stream after them.

   Registers: rsi the stream, rdi the output, rsp the probabilities (the stack
   below what the kernel left), ebp the range, edx the code, r15d 1 after a match,
   r14 the last distance; rbx the probability DecodeBit is given. */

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
    sub $ProbabilityBytes, %rsp
    mov %rsp, %rdi
    mov $ProbabilityCount, %ecx
    mov $1024, %eax             /* both bits equally likely */
    rep stosw
    lea Stream(%rip), %rsi
    mov OutputStart(%rip), %edi
    or $-1, %ebp
    lodsl
    bswap %eax
    xchg %eax, %edx
    xor %r15d, %r15d

Next:
    cmp OutputEnd(%rip), %edi
    jae Filter
    lea IsMatch(%rsp,%r15,2), %rbx
    call DecodeBit
    jc Match
    movzbl -1(%rdi), %eax       /* the literal's tree: the top 3 bits of the byte before */
    and $0xE0, %eax
    shl $4, %eax
    lea (%rsp,%rax), %r10
    push $1
    pop %rcx
1:  lea (%r10,%rcx,2), %rbx
    call DecodeBit
    adc %ecx, %ecx
    test %ch, %ch               /* until the ninth bit, the tree's root, comes out */
    jz 1b
    mov %ecx, %eax
    stosb
    xor %r15d, %r15d
    jmp Next

Match:
    test %r15d, %r15d           /* after a literal: the last distance again? */
    jnz 2f
    lea IsRepeat(%rsp), %rbx
    call DecodeBit
    jc 3f
2:  lea Distances(%rsp), %r10
    call DecodeGamma
    mov %ecx, %r14d
3:  lea Lengths(%rsp), %r10
    call DecodeGamma
    inc %ecx
    push %rsi
    mov %rdi, %rsi
    sub %r14, %rsi
    rep movsb                   /* forwards, so a match may overlap its own output */
    pop %rsi
    mov $1, %r15b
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
    push $5                     /* PROT_READ | PROT_EXEC */
    pop %rdx
    push $10                    /* mprotect */
    pop %rax
    syscall
    test %eax, %eax
    jnz Refused
    add $ProbabilityBytes, %rsp
    mov Entry(%rip), %eax
    jmp *%rax

Refused:                        /* a system that allows no code in memory once written */
    push $2
    pop %rdi
    lea Message(%rip), %rsi
    push $MessageLength
    pop %rdx
    push $1                     /* write */
    pop %rax
    syscall
    push $127
    pop %rdi
    mov $231, %eax              /* exit_group */
    syscall

/* An interleaved Elias-gamma code, its probabilities at r10: ecx >= 1. */
DecodeGamma:
    push $1
    pop %rcx
1:  mov %r10, %rbx
    call DecodeBit
    jnc 2f
    lea 2(%r10), %rbx
    call DecodeBit
    adc %ecx, %ecx
    add $4, %r10
    jmp 1b
2:  ret

/* One bit with the probability at rbx, into the carry flag; the probability moves
   a 32nd of the way towards it. Keeps ecx, rdi, r10, r14, r15. */
DecodeBit:
    push %rcx
    cmp $0x1000000, %ebp
    jae 1f
    shl $8, %ebp
    shl $8, %edx
    lodsb
    mov %al, %dl
1:  movzwl (%rbx), %eax
    mov %ebp, %ecx
    shr $11, %ecx
    imul %eax, %ecx             /* the bound between 0 and 1 */
    cmp %ecx, %edx
    jae 2f
    mov %ecx, %ebp
    neg %eax
    add $2048, %eax
    shr $5, %eax
    add %ax, (%rbx)
    pop %rcx
    clc
    ret
2:  sub %ecx, %ebp
    sub %ecx, %edx
    shr $5, %eax
    sub %ax, (%rbx)
    pop %rcx
    stc
    ret

Message:
    .ascii "Cannot unpack the viewer: executable memory is refused.\n"
    .set MessageLength, . - Message

/* Filled in by compress_executable: addresses below 4 GB. */
ImageStart:     .long 0         /* the first code page */
ExecutableEnd:  .long 0         /* the end of the last code page */
OutputStart:    .long 0
OutputEnd:      .long 0
Entry:          .long 0
Stream:

    .section .note.GNU-stack, "", @progbits
