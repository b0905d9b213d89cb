; A game loop for the handheld's RC clock (OCR $81, 133,333 cycles a second at 800 kHz): a
; busy wait of 13,333 cycles between two steps moves a dot along row 0 ten times a second.
        .org 0
        jmpf main
        .org $1b
        reti
        .org $200
main:   mov #$81, ocr
        mov #0, ie
        mov #0, xbnk
        mov #$80, $30           ; the dot's bit in the byte at $180 + $31
        mov #0, $31
loop:   ld $31                  ; draw: the byte under the dot gets its bit, the one before 0
        add #$80
        st 2
        ld $30
        st @r2
        callf wait
        ld $31
        add #$80
        st 2
        mov #0, acc
        st @r2
        ld $30                  ; step right, a byte at a time across the first 6 bytes
        ror
        st $30
        bn acc, 7, loop
        inc $31
        ld $31
        bne #6, loop
        mov #0, $31
        br loop

; About 13,333 cycles with the loop's own: 26 × (2 + 255 × 2 + 2) + 6.
wait:   mov #26, b
w_out:  mov #255, c
w_in:   dbnz c, w_in
        dbnz b, w_out
        ret
