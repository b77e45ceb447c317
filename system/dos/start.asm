; The DOS program's first instructions. DOS enters at _start with CS:IP and SS:SP
; from the executable's header (dos.ld writes it: CS = SS = the load segment) and
; DS = ES = the program segment prefix. One 64 KB segment holds code, data, the
; zeroed variables and the stack, so DS and ES become CS here. The variables are
; cleared before anything is stored in them, the direction flag is cleared (the
; compiler's string copies count on it), and the top half of ESP is zeroed (the
; compiled code addresses the stack through ESP). Then DosMain, which never returns.

        bits 16
        section .text.start progbits alloc exec

        extern DosMain, ProgramSegment, PrefixSegment
        extern __bss_start, __bss_words
        global _start

_start:
        cld
        mov     bx, es                  ; the program segment prefix
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        movzx   esp, sp
        mov     di, __bss_start
        mov     cx, __bss_words
        xor     ax, ax
        rep stosw
        mov     [PrefixSegment], bx
        mov     [ProgramSegment], cs
        call    dword DosMain           ; 32-bit call: compiled code returns with a 32-bit ret
