; Draws a pattern once and then loops doing nothing, so the LCD never changes again. For the
; CPU figures.
        .org 0
        jmpf main

        .org $200
main:   mov #0, ie
        mov #0, xbnk
        mov #$aa, $180
        mov #$55, $186
here:   br here
