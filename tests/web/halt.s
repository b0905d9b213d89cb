; The browser tests' game for the machine profiles. It sets the quartz clock, then halts
; between base-timer interrupts: row 0 (dots 0-7, bit 7 first) counts the interrupts, row 1
; the passes through the loop, at most 255. On the handheld HALT waits for the interrupt, so
; the two counts stay equal; on the standard machine HALT does not stop and row 1 runs ahead.
ints        = $30
wakes       = $31

        .org 0
        jmpf main
        .org $1b
        jmpf tick

        .org $200
main:   mov #$a3, ocr           ; the quartz, divided by 6
        mov #0, xbnk
        mov #0, ints
        mov #0, wakes
        mov #$41, btcr          ; run, interrupt 0 every half second
        mov #$80, ie
loop:   ld ints
        st $180
        ld wakes
        st $186
        set1 pcon, 0
        ld wakes
        be #$ff, loop
        inc wakes
        br loop

tick:   push acc
        push psw
        clr1 btcr, 1
        inc ints
        pop psw
        pop acc
        reti
