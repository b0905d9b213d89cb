; A frame-sync picture flipper: base-timer interrupt 1 at 4096 Hz (BTCR $f4, on the ceramic at
; 1 MHz) counts 64 interrupts a frame and shows three pictures in turn. Row 0's bytes are lit in
; 3, 2, 1 and 0 of them, so averaged they show four levels of grey.
        .org 0
        jmpf main
        .org $1b
        jmpf frame
        .org $200
main:   mov #$92, ocr
        mov #0, xbnk
        mov #0, $30             ; the picture shown, 0-2
        mov #64, $31            ; interrupts left in this frame
        callf show
        mov #$f4, btcr
        mov #$80, ie
idle:   br idle

frame:  push acc
        push psw
        clr1 btcr, 3
        clr1 btcr, 1
        dbnz $31, f_out
        mov #64, $31
        inc $30
        ld $30
        bne #3, f_show
        mov #0, $30
f_show: callf show
f_out:  pop psw
        pop acc
        reti

; Byte 0 lit in every picture, byte 1 in pictures 0 and 1, byte 2 in picture 0, byte 3 never.
show:   mov #$ff, $180
        mov #0, $181
        mov #0, $182
        ld $30
        be #2, s_done
        mov #$ff, $181
        be #1, s_done
        mov #$ff, $182
s_done: ret
