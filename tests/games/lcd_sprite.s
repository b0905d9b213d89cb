; An 8x8 block moved one byte right every 20 ticks or so, erased and drawn a row at a time with
; a wait between rows: the drawing takes some 40% of a tick, and ticks often fall half way.
        .org 0
        jmpf main
        .org $200
main:   mov #$92, ocr           ; the 1 MHz ceramic, 6 cycles a period
        mov #0, ie
        mov #0, xbnk
        mov #0, $30             ; the block's byte column, 0-5
loop:   mov #0, $32             ; erase at the column
        callf rows
        inc $30
        ld $30
        bne #6, l_draw
        mov #0, $30
l_draw: mov #$ff, $32           ; draw at the new column
        callf rows
        mov #200, $33           ; then stay there for a while
l_wait: mov #0, $34
l_w2:   dbnz $34, l_w2
        dbnz $33, l_wait
        br loop

; Rows 0-7 at column $30 take the byte in $32, a wait after each. Row y is at
; $180 + (y >> 1) * 16 + (y & 1) * 6: two rows to a line of 16 bytes.
rows:   mov #0, $35             ; the row
r_next: ld $35
        and #$fe
        rol
        rol
        rol
        st $37
        ld $35
        and #1
        bz r_even
        ld $37
        add #6
        st $37
r_even: ld $37
        add $30
        add #$80
        st $2
        ld $32
        st @r2
        mov #250, $36
r_w:    dbnz $36, r_w
        inc $35
        ld $35
        bne #8, r_next
        ret
