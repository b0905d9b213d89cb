; Timer 0 low half overflows every 256 x 256 cycles and its interrupt counts; the count is
; shown as eight dots at the top left, the prescaler's live counter below it.
COUNT = $20

        .org 0
        jmpf main
        .org $13
        jmpf t0_overflow
        .org $1b                ; the base timer interrupts every half second whatever the game
        reti                    ; wants: a game must at least return from it

        .org $200
main:   mov #0, COUNT
        mov #$00, t0prr         ; prescaler period 256
        mov #$00, t0lr
        mov #$41, t0con         ; low half runs, its overflow interrupts
show:   ld COUNT
        st $180                 ; row 0, dots 0-7
        ld t0l
        st $186                 ; row 1, dots 0-7
        br show

t0_overflow:
        inc COUNT
        clr1 t0con, 1
        reti
