; A high tone on the handheld's RC clock (OCR $81: 133,333 cycles a second at 800 kHz): timer 1
; counts 12 cycles a period, 6 high and 6 low, an even square of 11,111 Hz.
        .org 0
        jmpf main
        .org $1b
        reti
        .org $200
main:   mov #$81, ocr
        mov #0, ie
        mov #$f4, t1lr
        mov #$fa, t1lc
        mov #$50, t1cnt
loop:   br loop
