; Counts presses of A in LCD byte 0 (row 0, dots 0-7, binary): the picture changes only when A
; goes down; LCD row 1 dot 0 shows A as the game last saw it. For the save-state test.
        .org 0
        jmpf main

        .org $200
main:   mov #0, ie
        mov #0, xbnk
        mov #0, $180
up:     bp p3, 4, up            ; A is up while its bit is set
        inc $180
        mov #$80, $186          ; row 1 dot 0 lit while the game sees A down
down:   bn p3, 4, down
        mov #0, $186
        br up
