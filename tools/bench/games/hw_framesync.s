; A bench game for the hardware profile that works as a frame-sync demo does: on the RC clock ÷6
; the base timer's interrupt 1 comes 64 times a second (BTCR $64), and between them the game
; halts. Every second interrupt it copies a whole picture (LDC from the program's own bytes,
; 128 bytes a bank) into LCD memory, a new one each time, while timer 0 counts the frames.
        .org 0
        jmpf main
        .org $1b
        jmpf tick
        .org $200
main:   mov #$81, ocr           ; the RC oscillator ÷6
        mov #$64, btcr          ; base timer: interrupt 1 every 512 quartz periods
        mov #$ff, t0prr
        mov #$80, t0con         ; timer 0's high half counts, no interrupt
        mov #0, $30             ; interrupts
        mov #0, $31             ; picture
        mov #$80, ie
wait:   set1 pcon, 0            ; halt until the base timer's interrupt
        ld $30
        and #1
        bnz wait
        mov #0, xbnk
        callf copy
        mov #1, xbnk
        callf copy
        inc $31
        br wait

; 128 bytes of the program from $200 + ($31 mod 16) × 4 as a picture, into the bank XBNK names.
copy:   mov #2, trh
        ld $31
        and #15
        rol
        rol
        st trl
        mov #$80, 2
c_byte: ld 2
        and #$7f
        ldc
        st @r2
        inc 2
        ld 2
        bnz c_byte
        ret

tick:   clr1 btcr, 3
        clr1 btcr, 1
        inc $30
        reti
