; LCD byte 0 counts up as fast as the CPU runs and a tone of about 680 Hz plays, so the picture
; changes at every tick. For the pause test and the CPU figures.
        .org 0
        jmpf main

        .org $200
main:   mov #0, ie
        mov #0, xbnk
        mov #$f0, t1lr          ; 32768 / (1536 - 6 * 240) = 341: a tone of 682 Hz
        mov #$40, t1cnt
loop:   inc $180
        br loop
