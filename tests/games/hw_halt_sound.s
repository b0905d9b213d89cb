; A sound driver in the style of the handheld's: the game halts between timer-0 interrupts,
; and the handler plays eight notes a second, a tone and a rest in turn. The timer counts every
; 256 cycles of the quartz at ÷6 (5461.33 a second), so 1/8 s is 2.67 counts: the prescaler is
; set for 32 cycles a count instead, 21.33 counts a note, 21 with the reload.
        .org 0
        jmpf main
        .org $13
        jmpf note
        .org $1b
        reti
        .org $200
main:   mov #$a3, ocr           ; the quartz, as the firmware leaves it
        mov #0, btcr            ; no base-timer wake-ups
        mov #256 - 32, t0prr    ; a count every 32 cycles
        mov #256 - 21, t0lr     ; 21 counts: 672 cycles, 8.13 notes a second
        mov #256 - 21, t0l
        mov #$41, t0con
        mov #$f4, t1lr          ; 455 Hz
        mov #$fa, t1lc          ; an even duty
        mov #0, $30
        mov #$80, ie
sleep:  set1 pcon, 0
        br sleep

note:   clr1 t0con, 1
        not1 $30, 0
        bn $30, 0, rest
        mov #$50, t1cnt         ; the tone
        reti
rest:   mov #0, t1cnt
        reti
