; The browser tests' game. It counts presses of A in its own flash, so the count outlives a
; reload of the page, and shows the count on LCD row 0 (dots 0-7, bit 7 first) and the buttons
; held now on row 1 (dot 7 - n for P3 bit n). A tone sounds while B is held (340 Hz on the
; standard machine, 170 Hz on the handheld's quartz clock). No interrupts: it
; polls the port.
FW_WRITE    = $0100
FW_READ     = $0120
MB_ADDR     = $7d               ; the firmware's mailbox, in RAM bank 1 where the game runs
MB_DATA     = $80
SAVE        = $0400             ; one 128-byte block inside the 1152-byte image

count       = $10
now         = $11
last        = $12

        .org 0
        jmpf main

        .org FW_WRITE + 5
        ret
        .org FW_READ + 5
        ret

        .org $200
main:   mov #0, ie
        call mailbox
        call fw_read
        ld MB_DATA
        st count
        mov #$ff, last

loop:   ld count
        st $180
        ld p3
        st now
        xor #$ff
        st $186
        bp now, 5, quiet        ; B is up
        mov #$e0, t1lr          ; a period of 32 cycles: 170 Hz at the quartz clock
        mov #$f0, t1lc          ; high for half of it
        mov #$50, t1cnt         ; run, the tone on P1.7
        br sounded
quiet:  mov #0, t1cnt
sounded:
        bp now, 4, next         ; A is up
        bn last, 4, next        ; A was already down
        inc count
        ld count
        st MB_DATA
        call mailbox
        call fw_write
next:   ld now
        st last
        br loop

mailbox:
        mov #SAVE >> 16, MB_ADDR
        mov #(SAVE >> 8) & $ff, MB_ADDR + 1
        mov #SAVE & $ff, MB_ADDR + 2
        ret

fw_write:
        clr1 ext, 0
        jmpf FW_WRITE
fw_read:
        clr1 ext, 0
        jmpf FW_READ
