; The base timer interrupt (every half second) calls the firmware's clock tick, as the BIOS
; would; the seconds and minutes from the system variables are shown on rows 0 and 1.
        .org 0
        jmpf main
        .org $1b
        jmpf half_second

        .org $139               ; the clock tick resumes here
        reti

        .org $200
main:   clr1 psw, 1             ; RAM bank 0: the system variables
show:   ld $1d                  ; seconds
        st $180
        ld $1c                  ; minutes
        st $186
        ld $1e                  ; half-second phase
        st $190
        br show

half_second:
        clr1 ext, 0
        jmpf $130
