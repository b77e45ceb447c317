; MODE13.COM: switches the display to the 320x200 graphics mode 13h and draws
; colour bars, so that the next program starts in a graphics mode.
        org     100h
        mov     ax, 13h
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        xor     di, di
        mov     cx, 64000
bars:   mov     ax, di
        stosb
        loop    bars
        mov     ax, 4C00h
        int     21h
