; HOLD.COM: run after the program under test ends. Notes whether a key was already
; waiting in the BIOS keyboard buffer (a key that reached the system while the
; viewer held the keyboard), writes HOLDING.TXT ("0" or "1") to say so and that it
; is waiting, then holds the screen until a key is pressed.
        org     100h
        mov     byte [leaked], '0'
        mov     ah, 1
        int     16h
        jz      write
        mov     byte [leaked], '1'
flush:  mov     ah, 1                   ; empty the buffer
        int     16h
        jz      write
        xor     ah, ah
        int     16h
        jmp     flush
write:  mov     ah, 3Ch                 ; create HOLDING.TXT
        xor     cx, cx
        mov     dx, filename
        int     21h
        jc      keywait
        mov     bx, ax
        mov     ah, 40h                 ; write the flag
        mov     cx, 1
        mov     dx, leaked
        int     21h
        mov     ah, 3Eh
        int     21h
keywait: xor     ah, ah                  ; wait for a key
        int     16h
        mov     ax, 4C00h
        int     21h
filename:   db      'HOLDING.TXT', 0
leaked: db      0
