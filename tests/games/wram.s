; Writes 16 bytes into work RAM through the VTRBF port with auto-increment, across the
; $0ff/$100 boundary, reads them back the same way and draws them on rows 0-2.
XPTR = 2

        .org 0
        jmpf main

        .org $200
main:   mov #$10, vsel          ; auto-increment
        mov #$00, vrmad2
        mov #$f8, vrmad1
        mov #16, b
        mov #$81, c             ; the bytes written: $81, $82, ...
put:    ld c
        st vtrbf
        inc c
        dbnz b, put

        mov #$00, vrmad2
        mov #$f8, vrmad1
        mov #$80, XPTR          ; LCD rows 0 and 1, then row 2 at $190
        mov #16, b
get:    ld vtrbf
        st @r2
        inc XPTR
        ld XPTR
        bne #$8c, same_line
        mov #$90, XPTR          ; skip bytes 12-15 of the line
same_line:
        dbnz b, get
here:   br here
