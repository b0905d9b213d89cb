; The machine as the game finds it, and its time: row 0 shows the half seconds counted by the
; base timer's interrupt (low byte; row 3 the high byte), row 1 IE at the start (the handheld's
; firmware leaves $83, the standard machine $80), row 2 RAM $50 (for cheats), and the tone
; plays while A is held.
        .org 0
        jmpf main
        .org $1b
        jmpf tick

        .org $200
main:   clr1 psw, 1             ; RAM bank 0
        ld ie
        st $51
        mov #0, xbnk
        mov #0, $40
        mov #0, $41
        mov #0, $50
        mov #$f0, t1lr
loop:   ld $40
        st $180
        ld $51
        st $186
        ld $50
        st $190
        ld $41
        st $196
        bp p3, 4, quiet
        mov #$50, t1cnt
        br loop
quiet:  mov #0, t1cnt
        br loop

tick:   push acc
        push psw
        clr1 psw, 1
        inc $40
        ld $40
        bnz t_done
        inc $41
t_done: clr1 btcr, 1
        pop psw
        pop acc
        reti
