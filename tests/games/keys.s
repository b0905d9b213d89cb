; The buttons as dots: row 0 shows P3 with a lit dot for each button held (dot 7 - n for
; P3 bit n), and a tone plays while A is held (T1LR $f0).
        .org 0
        jmpf main
        .org $1b                ; the base timer interrupts whatever the game wants
        reti

        .org $200
main:   mov #$f0, t1lr
loop:   ld p3
        xor #$ff
        st $180
        bp p3, 4, quiet
        mov #$50, t1cnt         ; low half runs, as the PWM output
        br loop
quiet:  mov #$00, t1cnt
        br loop
