; Fills both LCD banks with a ramp, then moves the display start (STAD) so the picture starts
; part-way into bank 0 and wraps through bank 2 back to bank 0.
XPTR = 2                        ; R2: @r2 reaches $180 + its value

        .org 0
        jmpf main

        .org $200
main:   mov #0, xbnk
        callf fill
        mov #1, xbnk
        callf fill
        mov #37, stad           ; start at bank 0 byte 74
here:   br here

; Bank byte n gets n, or n XOR $ff in bank 1, so the two banks differ.
fill:   mov #$80, XPTR
        mov #0, $10
next:   ld $10
        bn xbnk, 0, plain
        xor #$ff
plain:  st @r2
        inc XPTR
        inc $10
        ld $10
        bne #$80, next
        ret
