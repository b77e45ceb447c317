; MODE13.COM: switches the display to the 320x200 graphics mode 13h and draws
; colour bars, so that the next program starts in a graphics mode. Then waits a
; quarter of a second: DOSBox resizes its window 50 ms after a mode change, and the
; driver takes the window's return to the text size as the sign that the next
; program has switched back, so the graphics size must be there before it starts.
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
        mov     ah, 86h                 ; wait CX:DX microseconds
        mov     cx, 3
        mov     dx, 0D090h              ; 3D090h = 250000
        int     15h
        mov     ax, 4C00h
        int     21h
