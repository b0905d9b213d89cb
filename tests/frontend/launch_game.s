; The game of the launch log: the LCD changes at every tick, a tone plays, every half second a
; flash row is written, and after a second the game leaves through the firmware.
        .org 0
        jmpf main

        .org $1b
        jmpf half_second        ; the base timer

        .org $100               ; the firmware's flash write
        not1 ext, 0
        jmpf $100
        ret

        .org $139               ; the clock tick returns here
        reti

        .org $200
main:   mov #0, xbnk
        mov #$f0, t1lr          ; a tone
        mov #$40, t1cnt
        mov #0, $30
loop:   inc $180
        ld $30
        sub #2
        bnz loop
        clr1 ext, 0             ; back to the menu
        jmpf $1f0

half_second:
        push acc
        push psw
        inc $30
        call write_row
        pop psw
        pop acc
        clr1 ext, 0
        jmpf $130

; Row $800 of the flash from the buffer at $80 of RAM bank 1, its first byte counting.
write_row:
        set1 psw, 1
        inc $80
        mov #0, $7d
        mov #$08, $7e
        mov #0, $7f
        clr1 psw, 1
        jmpf $100

        .org $fff               ; a game of 4 KiB: the row lies inside it
        .byte 0
