; PAINT.COM COLUMN ROW: fills the 80x25 text screen with a known pattern and puts
; the cursor at COLUMN, ROW (counted from 1), so that a test knows the screen a
; program finds at its start. Cell (c, r), counted from 0: the character
; 30h + (7r + c) mod 75, the attribute (16r + 3c) mod 256 (every colour, blink bit
; included). dosbox_driver.py computes the same.
        org     100h
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        xor     dx, dx                  ; DH row, DL column
cell:   mov     al, dh
        mov     bl, 7
        mul     bl                      ; AX = 7r
        add     al, dl
        adc     ah, 0                   ; + c
        mov     bl, 75
        div     bl                      ; AH = (7r + c) mod 75
        mov     al, ah
        add     al, 30h
        stosb
        mov     al, dh
        mov     cl, 4
        shl     al, cl                  ; 16r (mod 256)
        mov     bl, dl
        add     al, bl
        add     al, bl
        add     al, bl                  ; + 3c
        stosb
        inc     dl
        cmp     dl, 80
        jb      cell
        xor     dl, dl
        inc     dh
        cmp     dh, 25
        jb      cell
        ; the two numbers of the command line (PSP 81h)
        mov     si, 81h
        call    number
        mov     dl, al                  ; column
        call    number
        mov     dh, al                  ; row
        sub     dx, 0101h
        mov     ah, 2
        xor     bh, bh
        int     10h
        mov     ax, 4C00h
        int     21h

; The next decimal number at SI, skipping blanks; in AL.
number: xor     ax, ax
.blank: cmp     byte [si], ' '
        jne     .digit
        inc     si
        jmp     .blank
.digit: mov     bl, [si]
        sub     bl, '0'
        cmp     bl, 9
        ja      .done
        mov     bh, 10
        mul     bh
        add     al, bl
        inc     si
        jmp     .digit
.done:  ret
