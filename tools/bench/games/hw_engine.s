; A bench game for the hardware profile that works as a 3D engine demo does: it renders whole
; frames without a pause on the RC clock ÷6, each of the 256 bytes of LCD memory a product and a
; quotient (MUL, DIV) of its place and the frame number, while timer 0 interrupts keep the time
; and timer 1 plays a tone in bursts.
        .org 0
        jmpf main
        .org $13
        jmpf t0int
        .org $1b
        reti
        .org $200
main:   mov #$81, ocr           ; the RC oscillator ÷6
        mov #0, t0prr           ; timer 0: a count every 256 cycles,
        mov #$c0, t0lr          ; 64 counts: an interrupt about 8 times a second
        mov #$c0, t0l
        mov #$41, t0con
        mov #$e0, t1lr          ; timer 1's tone, off until a burst starts
        mov #$f0, t1lc
        mov #$80, p1ddr
        mov #$80, p1fcr
        mov #0, $30             ; frame number
        mov #0, $32             ; interrupts so far
        mov #$80, ie
frame:  mov #0, xbnk
        callf half
        mov #1, xbnk
        callf half
        inc $30
        br frame

; 128 bytes of the bank XBNK names, from $180.
half:   mov #$80, 2
        mov #128, $31
h_byte: ld 2                    ; the byte's place times the frame number
        st c
        ld $30
        st b
        mov #0, acc
        mul
        ld $30                  ; over the frame number, at least 1
        or #1
        st b
        ld c
        st c
        mov #0, acc
        div
        ld c
        xor 2
        st @r2
        inc 2
        dbnz $31, h_byte
        ret

; Every eighth interrupt starts a tone, the next one ends it.
t0int:  push acc
        push psw
        inc $32
        ld $32
        and #7
        bnz t_off
        mov #$50, t1cnt         ; timer 1's low half runs, its output the tone
        br t_out
t_off:  mov #0, t1cnt
t_out:  pop psw
        pop acc
        reti
