; A bench game for the hardware profile that works as a paddle game does: on the RC clock ÷6
; timer 0 as one 16-bit counter interrupts 60 times a second, and the game halts between its
; interrupts. Each frame it reads the buttons and moves the paddle, every fourth frame the ball;
; it redraws the few bytes they cover, and at a bounce plays a tone on timer 1 for 3 frames.
        .org 0
        jmpf main
        .org $1b
        reti
        .org $23
        jmpf frame
        .org $2b
        reti
        .org $200
main:   mov #$81, ocr           ; the RC oscillator ÷6: 133,333 cycles a second
        mov #0, btcr            ; no base-timer wake-ups
        mov #$ff, t0prr         ; timer 0 counts every cycle,
        mov #$52, t0lr          ; from $f752: 2222 cycles, 60 frames a second
        mov #$f7, t0hr
        mov #$52, t0l
        mov #$f7, t0h
        mov #$e4, t0con         ; both halves as one counter, its overflow interrupts
        mov #$e8, t1lr
        mov #$f4, t1lc
        mov #$80, p1ddr
        mov #$80, p1fcr
        mov #0, xbnk
        mov #2, $30             ; ball x (bytes, 0-5)
        mov #$80, $31           ; ball y (a row's address, $80-$fe)
        mov #1, $32             ; x step
        mov #16, $33            ; y step
        mov #2, $34             ; paddle x
        mov #0, $35             ; tone frames left
        mov #0, $36             ; frames
        mov #$80, ie
idle:   set1 pcon, 0            ; halt until the next frame
        br idle

frame:  push acc
        push psw
        inc $36
        ld $31                  ; erase the ball
        add $30
        st 2
        mov #0, @r2
        ld p3                   ; the buttons: left and right move the paddle
        bp acc, 2, f_right
        ld $34
        bz f_right
        dec $34
f_right: ld p3
        bp acc, 3, f_ball
        ld $34
        be #5, f_ball
        inc $34
f_ball: ld $36                  ; the ball every fourth frame
        and #3
        bnz f_draw
        ld $30                  ; x, bouncing off the sides
        add $32
        st $30
        bz f_xflip
        bne #5, f_y
f_xflip: ld $32
        xor #$fe                ; 1 <-> -1
        st $32
        callf beep
f_y:    ld $31                  ; y, bouncing off the top and the bottom
        add $33
        st $31
        be #$f0, f_yflip
        bne #$80, f_draw
f_yflip: ld $33
        xor #$e0                ; 16 <-> -16
        st $33
        callf beep
f_draw: ld $31                  ; draw the ball
        add $30
        st 2
        mov #$18, @r2
        ld $34                  ; the paddle on the last row, its bytes either side cleared
        add #$f0
        st 2
        mov #$ff, @r2
        dec 2
        mov #0, @r2
        inc 2
        inc 2
        mov #0, @r2
        ld $35                  ; the tone's frames
        bz f_out
        dec $35
        ld $35
        bnz f_out
        mov #0, t1cnt
f_out:  pop psw
        pop acc
        reti

beep:   mov #$50, t1cnt         ; timer 1's low half runs, its output the tone
        mov #3, $35
        ret
