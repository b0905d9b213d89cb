; Two pictures flipped about 80 times a second: base-timer interrupt 1 at 4096 Hz (BTCR $f4)
; shows the other picture every 51 interrupts (12.45 ms), which no 10 ms tick divides. Row 0:
; byte 0 lit in both pictures, byte 1 in the first only, byte 2 in neither: three shades.
        .org 0
        jmpf main
        .org $1b
        jmpf flip
        .org $200
main:   mov #$92, ocr
        mov #0, xbnk
        mov #$ff, $180
        mov #$ff, $181
        mov #0, $182
        mov #51, $31            ; interrupts left for this picture
        mov #$f4, btcr
        mov #$80, ie
idle:   br idle

flip:   push acc
        push psw
        clr1 btcr, 3
        clr1 btcr, 1
        dbnz $31, f_out
        mov #51, $31
        ld $181
        xor #$ff
        st $181
f_out:  pop psw
        pop acc
        reti
