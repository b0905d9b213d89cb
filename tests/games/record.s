; Keeps a record in its own flash: at the start it reads the record through the firmware and
; shows it as the dots of LCD row 0; each press of A adds one and writes it back through the
; firmware. Dot 0 of row 1 is lit while A is seen held. MODE leaves through the firmware's exit.
SAVE_AT = $400                  ; inside the game's three blocks, so the firmware writes it
MB_ADDR = $7d                   ; the mailbox in RAM bank 1, the bank the game runs in
MB_DATA = $80
record  = $10
count   = $11

        .org 0
        jmpf main
        .org $105               ; the write resumes here
        jmpf shown
        .org $125               ; the read resumes here
        jmpf loaded

        .org $200
main:   mov #0, ie              ; no interrupts: the game polls
        mov #0, xbnk
        mov #64, count          ; about 30 ms, so the key poll has seen the keys held now
settle: dbnz acc, settle
        dbnz count, settle
        call address
        clr1 ext, 0
        jmpf $120
loaded: ld MB_DATA
        st record
shown:  ld record
        st $180
held:   bn p3, 4, held          ; A still down (the menu's pick, say): not a press
up:     bn p3, 6, leave         ; MODE down: leave
        bp p3, 4, up            ; wait for A to go down...
        mov #$80, $186
down:   bn p3, 4, down          ; ...and up again
        mov #0, $186
        inc record
        ld record
        st MB_DATA
        call address
        clr1 ext, 0
        jmpf $100
leave:  clr1 ext, 0
        jmpf $1f0

address:
        mov #SAVE_AT >> 16, MB_ADDR
        mov #(SAVE_AT >> 8) & $ff, MB_ADDR + 1
        mov #SAVE_AT & $ff, MB_ADDR + 2
        ret
