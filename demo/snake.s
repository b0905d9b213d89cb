; =============================================================================================
;  SNAKE - the demo game, and an example of how to write a game for the handheld.
;
;  Steer the snake with the pad, eat the food, do not bite yourself or run into the walls.
;  A starts (and restarts), B pauses, MODE or SLEEP leaves the game. The best score is kept
;  in the game's own flash through the firmware, so it is still there the next time.
;
;  Build:  vmu-asm -o snake.vms -l snake.lst snake.s
;
;  What it shows:
;    - the interrupt vectors at 8*i+3 and the firmware resume points at $105/$115/$125/$139
;    - the LCD (XRAM banks 0 and 1 through XBNK) and the status icons (bank 2, bytes 1-4)
;    - the pad and buttons through the button-port interrupt (P3INT, vector $4b)
;    - tones through timer 1, paced by timer 0 (vector $13)
;    - the base timer (vector $1b, every half second) driving the firmware's clock tick
;    - the handheld's own clock: started on the quartz (OCR $a3), it moves to the RC
;      oscillator and sets its timers and tones for it (the emulator's hardware profile)
;    - flash read, write and verify through the firmware, and leaving through its exit vector
;    - work RAM (VTRBF) as the board, MUL and DIV for arithmetic, LDC for tables
; =============================================================================================

; ---------------------------------------------------------------------------------------------
; The board. The LCD is 48x32; every cell is 2x2 pixels, so the field is 24 cells wide. The top
; six pixel rows hold the score line, which leaves 13 rows of cells below it.
; ---------------------------------------------------------------------------------------------
GRID_W      = 24
GRID_H      = 13
CELLS       = GRID_W * GRID_H   ; 312 cells, one work-RAM byte each
FIELD_ROW   = 3                 ; the field starts at pixel row 2*FIELD_ROW

; What the board (work RAM) holds for a cell: 0 when free, otherwise the direction the snake
; went on from it. The tail follows these arrows, so the snake needs no list of its segments.
UP          = 1
DOWN        = 2
LEFT        = 3
RIGHT       = 4
HEAD        = 5                 ; the head's cell: taken, no arrow yet

START_SPEED = 8                 ; timer-0 ticks (20 ms) between two steps of the snake
MIN_SPEED   = 3
SPEEDUP     = 5                 ; one step faster every SPEEDUP foods

; Buttons: the bits of P3 (0 while the button is down).
BTN_UP      = 0
BTN_DOWN    = 1
BTN_LEFT    = 2
BTN_RIGHT   = 3
BTN_A       = 4
BTN_B       = 5
BTN_MODE    = 6
BTN_SLEEP   = 7

; Timer 0 counts machine cycles / 256. 47 counts make 12032 cycles: a tick of about 20 ms at
; the machine's 600 kHz, which paces the snake and the music.
T0_RELOAD   = 256 - 47

; On the handheld the firmware starts a game on the 32 kHz quartz (OCR $a3), far too slow to
; play on. The game then runs on the RC oscillator divided by 6 (OCR $81), 133,333 cycles a
; second, where 127 counts of 21 cycles make its 20 ms tick (2667 cycles).
HW_START_OCR = $a3
HW_OCR      = $81
HW_T0PRR    = 256 - 21
HW_T0_RELOAD = 256 - 127

; Firmware entry points. A call is "clear EXT bit 0, then JMPF to the vector"; the firmware
; comes back to the vector + 5 (+ 9 for the clock), where this game keeps a RET.
FW_WRITE    = $0100
FW_VERIFY   = $0110
FW_READ     = $0120
FW_CLOCK    = $0130
FW_EXIT     = $01f0

; The firmware's mailbox, in RAM bank 1 (the bank this game runs in): the flash address in
; $7d-$7f and the 128 bytes to move in $80-$ff.
MB_ADDR     = $7d
MB_DATA     = $80

; The system clock, kept by the firmware in RAM bank 0.
CLK_HOUR    = $1b
CLK_MIN     = $1c
CLK_SEC     = $1d

; ---------------------------------------------------------------------------------------------
; Variables. The machine starts with RAM bank 1 selected (PSW bit 1), and the game stays there;
; $00-$03 are the pointer registers R0-R3, $7d-$ff belong to the mailbox during a flash call.
; ---------------------------------------------------------------------------------------------
PTR0        = 0                 ; R0: @r0 reaches data address PTR0's value
XPTR        = 2                 ; R2: @r2 reaches $100 + its value, so $80-$ff is the LCD

dir         = $10               ; where the snake goes now
q0          = $11               ; turns asked for and not yet made (0 = none)
q1          = $12
hx          = $13               ; head cell
hy          = $14
tx          = $15               ; tail cell
ty          = $16
fx          = $17               ; food cell
fy          = $18
nx          = $19               ; the cell the head moves to
ny          = $1a
score       = $1b
hiscore     = $1c
speed       = $1d
grow        = $1e
paused      = $1f

jiffies     = $20               ; counted by the timer-0 interrupt
keys        = $21               ; buttons pressed since the game last looked (bit = P3 bit)
held        = $22               ; buttons down at the last button interrupt
blink       = $23               ; bit 0 flips every half second
snd_len     = $24               ; ticks left of the sounding note (0: no tune playing)
snd_pos     = $25               ; next note, as an offset into the tune table
seed_lo     = $26               ; random number state
seed_hi     = $27
btn_tmp     = $28               ; used by the button interrupt only

cx          = $30               ; cell argument of cell_wram and draw_cell
cy          = $31
pattern     = $32               ; 0 clear, 1 body, 2 food
kbits       = $33
tdir        = $34
col         = $35               ; text cursor: column in 4-pixel steps (0-11)
row         = $36               ; text cursor: pixel row of the top of the letters
str_lo      = $37               ; string being drawn
str_hi      = $38
glyph_row   = $39
cur_row     = $3a
tmp         = $3b
tmp2        = $3c
tmp_hi      = $3d
last_blink  = $3e
count_lo    = $3f
count_hi    = $40
blit_n      = $41
blit_rows   = $42
blit_idx    = $43
clk_h       = $44
clk_m       = $45
wait_n      = $46
rnd_t       = $47
saved_ok    = $48
handheld    = $49               ; bit 0: started as on the handheld, timed for its clock

; =============================================================================================
; Vectors. Execution starts at $0000; interrupt i enters at 8*i+3.
; =============================================================================================
        .org $0000
        jmpf main

        .org $0003              ; external interrupt 0: not used
        reti
        .org $000b              ; external interrupt 1: not used
        reti
        .org $0013              ; timer 0 low half: the game's 20 ms tick
        jmpf t0_irq
        .org $001b              ; base timer: every half second
        jmpf base_irq
        .org $0023              ; timer 0 high half: not used
        reti
        .org $002b              ; timer 1: it only makes the tone here, no interrupt
        reti
        .org $0033
        reti
        .org $003b
        reti
        .org $0043
        reti
        .org $004b              ; button port
        jmpf button_irq

; Where the firmware comes back after a call: each returns to whoever called the service.
        .org FW_WRITE + 5
        ret
        .org FW_VERIFY + 5
        ret
        .org FW_READ + 5
        ret
        .org FW_CLOCK + 9
        ret

; =============================================================================================
; Interrupt handlers. Each saves what it changes; none may be interrupted (the CPU takes no
; interrupt inside another), so they stay short.
; =============================================================================================
        .org $0200

; Timer 0, every 20 ms: count a tick and step the music.
t0_irq:
        push acc
        push psw
        push trl
        push trh
        clr1 t0con, 1           ; acknowledge the overflow
        inc jiffies
        ld snd_len
        bz t0_out               ; no tune playing
        dbnz snd_len, t0_out    ; the note goes on
        mov #tunes & $ff, trl   ; fetch the next note: (length, tone), length 0 ends
        mov #tunes >> 8, trh
        ld snd_pos
        ldc
        bz t0_quiet
        st snd_len
        inc snd_pos
        ld snd_pos
        ldc
        inc snd_pos
        bz t0_quiet             ; tone 0 is a rest
        bp handheld, 0, t0_hw
        st t1lr                 ; the tone's pitch: 32768 / (1536 - 6 * T1LR)
        mov #$40, t1cnt         ; timer 1 low half runs: the tone sounds
        br t0_out
t0_hw:  mov #tunes_hw & $ff, trl  ; the same note from the handheld's table
        mov #tunes_hw >> 8, trh
        ld snd_pos
        sub #1
        ldc
        st t1lr                 ; the pitch: 133,333 / (256 - T1LR)
        clr1 psw, 7
        rorc
        add #$80
        st t1lc                 ; the level flips half way: an even duty
        mov #$50, t1cnt         ; the low half runs, its output is the tone
        br t0_out
t0_quiet:
        mov #0, t1cnt           ; timer 1 stopped: silence
t0_out:
        pop trh
        pop trl
        pop psw
        pop acc
        reti

; Base timer, every half second: the firmware's clock tick (the BIOS would make this call),
; and the blink that the title and pause screens use.
base_irq:
        push acc
        push psw
        not1 blink, 0
        call fw_clock
        pop psw
        pop acc
        reti

; Button port: a button went down or up. Remember the ones newly pressed; the game picks them
; up with take_keys when it is ready for them, so no press is lost between two looks.
button_irq:
        push acc
        push psw
        ld held                 ; not held before ...
        xor #$ff
        st btn_tmp
        ld p3                   ; ... and down now (P3 is 0 for a button that is down)
        xor #$ff
        st held
        and btn_tmp
        or keys
        st keys
        clr1 p3int, 1           ; acknowledge, or the interrupt comes straight back
        pop psw
        pop acc
        reti

; =============================================================================================
; Firmware calls. Clearing EXT bit 0 hands the program memory to the firmware, and the JMPF
; right after it names the service. The service returns to the vector + 5, where a RET is.
; =============================================================================================
fw_write:                       ; ACC = 0 when the 128 bytes were written
        clr1 ext, 0
        jmpf FW_WRITE
fw_verify:                      ; ACC = 0 when flash holds what the mailbox holds
        clr1 ext, 0
        jmpf FW_VERIFY
fw_read:
        clr1 ext, 0
        jmpf FW_READ
fw_clock:
        clr1 ext, 0
        jmpf FW_CLOCK
fw_exit:                        ; does not come back
        clr1 ext, 0
        jmpf FW_EXIT

; =============================================================================================
; Start
; =============================================================================================
main:
        clr1 ie, 7              ; no interrupts while setting up
        mov #PTR0 + 4, PTR0     ; clear the variables $04-$7c
clear_vars:
        mov #0, @r0
        inc PTR0
        ld PTR0
        bne #MB_ADDR, clear_vars

        mov #0, t1cnt           ; silence
        ld ocr                  ; where the firmware left the clock
        bne #HW_START_OCR, std_clock
        set1 handheld, 0
        mov #HW_OCR, ocr
        mov #HW_T0PRR, t0prr
        mov #HW_T0_RELOAD, t0lr
        br clock_set
std_clock:
        mov #0, t0prr           ; timer 0 counts every 256 cycles
        mov #T0_RELOAD, t0lr
clock_set:
        mov #$41, t0con         ; low half runs and interrupts on overflow
        mov #$05, p3int         ; button interrupt on, raised by every button change
        mov #0, vsel            ; work RAM address does not step by itself

        call load_hiscore
        call read_clock         ; seed the random numbers from the time of day
        ld tmp
        st seed_lo
        ld clk_m
        st seed_hi
        set1 ie, 7              ; interrupts on

; ---------------------------------------------------------------------------------------------
; Title screen: the name, the best score and the time, and "PRESS A" blinking.
; ---------------------------------------------------------------------------------------------
title:
        call cls
        mov #$00, acc           ; the clock icon on
        mov #$04, b
        call set_icons
        mov #logo & $ff, trl
        mov #logo >> 8, trh
        mov #1, cur_row
        mov #LOGO_ROWS, blit_rows
        call blit
        mov #19, row
        mov #0, col
        mov #str_hi_label & $ff, str_lo
        mov #str_hi_label >> 8, str_hi
        call draw_text
        ld hiscore
        call draw_num3
        mov #$ff, last_blink    ; draw the clock at once
        call take_keys          ; forget presses made before the title showed
title_loop:
        inc seed_lo             ; the player's timing stirs the random numbers
        call take_keys
        st kbits
        bn kbits, BTN_MODE, tl_no_mode
        jmp quit
tl_no_mode:
        bn kbits, BTN_SLEEP, tl_no_sleep
        jmp quit
tl_no_sleep:
        bn kbits, BTN_A, tl_no_a
        jmp new_game
tl_no_a:
        ld blink
        be last_blink, title_loop
        st last_blink
        call title_clock
        mov #25, row            ; "PRESS A" shows every other half second
        mov #2, col
        mov #str_press & $ff, str_lo
        mov #str_press >> 8, str_hi
        bp blink, 0, tl_show
        mov #str_blank7 & $ff, str_lo
        mov #str_blank7 >> 8, str_hi
tl_show:
        call draw_text
        br title_loop

; The time of day, HH:MM, with the colon blinking.
title_clock:
        call read_clock
        mov #19, row
        mov #7, col
        ld clk_h
        call draw_num2
        mov #' ', acc
        bn blink, 0, tc_colon
        mov #':', acc
tc_colon:
        call draw_char
        inc col
        ld clk_m
        call draw_num2
        ret

; Reads hour and minute into clk_h and clk_m, and the second into tmp. The clock lives in RAM
; bank 0: switch there with interrupts off (the handlers use bank 1) and carry the values over
; in B, C and TRL, which are not banked.
read_clock:
        clr1 ie, 7
        clr1 psw, 1
        ld CLK_HOUR
        st b
        ld CLK_MIN
        st c
        ld CLK_SEC
        st trl
        set1 psw, 1
        set1 ie, 7
        ld b
        st clk_h
        ld c
        st clk_m
        ld trl
        st tmp
        ret

; ---------------------------------------------------------------------------------------------
; A new game.
; ---------------------------------------------------------------------------------------------
new_game:
        call cls
        mov #$00, acc           ; the game icon on
        mov #$10, b
        call set_icons
        call draw_hud
        call clear_board

        mov #0, score
        mov #START_SPEED, speed
        mov #0, q0
        mov #0, q1
        mov #0, paused
        mov #RIGHT, dir

        ; Three segments in the middle row, heading right.
        mov #6, tx
        mov #6, ty
        mov #8, hx
        mov #6, hy
        mov #6, cx
        mov #6, cy
        call cell_wram
        mov #RIGHT, vtrbf
        mov #1, pattern
        call draw_cell
        mov #7, cx
        call cell_wram
        mov #RIGHT, vtrbf
        call draw_cell
        mov #8, cx
        call cell_wram
        mov #HEAD, vtrbf
        call draw_cell

        ; The first food lies straight ahead, so the first point is easy; later ones fall
        ; where the random numbers say.
        mov #14, fx
        mov #6, fy
        mov #14, cx
        mov #2, pattern
        call draw_cell

        mov #tune_start - tunes, acc
        call play
        call take_keys
        mov #0, jiffies

; ---------------------------------------------------------------------------------------------
; The game loop: wait for the next step, looking at the buttons meanwhile, then step.
; ---------------------------------------------------------------------------------------------
game_loop:
        call take_keys
        bz gl_wait
        call game_keys
gl_wait:
        ld paused
        bz gl_running
        mov #0, jiffies         ; paused: the step never comes
        br game_loop
gl_running:
        ld jiffies
        be speed, gl_step
        bp psw, 7, game_loop    ; CY: jiffies < speed
gl_step:
        mov #0, jiffies
        jmp step

; Buttons during the game (ACC = newly pressed): turns are queued, B pauses, MODE and SLEEP
; leave.
game_keys:
        st kbits
        bn kbits, BTN_MODE, gk_1
        jmp quit
gk_1:   bn kbits, BTN_SLEEP, gk_2
        jmp quit
gk_2:   bn kbits, BTN_B, gk_3
        call toggle_pause
gk_3:   ld paused
        bz gk_4
        ret                     ; no turning while paused
gk_4:   bn kbits, BTN_UP, gk_5
        mov #UP, acc
        call queue_turn
gk_5:   bn kbits, BTN_DOWN, gk_6
        mov #DOWN, acc
        call queue_turn
gk_6:   bn kbits, BTN_LEFT, gk_7
        mov #LEFT, acc
        call queue_turn
gk_7:   bn kbits, BTN_RIGHT, gk_8
        mov #RIGHT, acc
        call queue_turn
gk_8:   ret

; Two turns can wait, so a quick "up, left" between two steps makes both turns.
queue_turn:
        st tmp
        ld q0
        bnz qt_second
        ld tmp
        st q0
        ret
qt_second:
        ld tmp
        st q1
        ret

toggle_pause:
        not1 paused, 0
        mov #tune_click - tunes, acc
        call play
        ld paused
        bz tp_resume
        mov #0, row
        mov #0, col
        mov #str_pause & $ff, str_lo
        mov #str_pause >> 8, str_hi
        call draw_text
        ret
tp_resume:
        call draw_hud
        ret

; One step of the snake.
step:
        ; Take the next queued turn, unless it would turn the snake back into itself.
        ld q0
        bz st_go
        st tmp
        ld q1
        st q0
        mov #0, q1
        ld tmp
        add dir                 ; up+down = 3, left+right = 7: a reversal
        be #3, st_go
        be #7, st_go
        ld tmp
        st dir
st_go:
        ld hx
        st nx
        ld hy
        st ny
        ld dir
        be #UP, st_up
        be #DOWN, st_down
        be #LEFT, st_left
        inc nx                  ; right
        ld nx
        bne #GRID_W, st_moved
        jmp die
st_up:  ld ny
        bnz st_up_ok
        jmp die
st_up_ok:
        dec ny
        br st_moved
st_down:
        inc ny
        ld ny
        bne #GRID_H, st_moved
        jmp die
st_left:
        ld nx
        bnz st_left_ok
        jmp die
st_left_ok:
        dec nx
st_moved:
        ; Food ahead: the snake grows, so its tail stays where it is.
        mov #1, grow
        ld nx
        bne fx, st_nofood
        ld ny
        be fy, st_tail_done
st_nofood:
        mov #0, grow
        ld tx                   ; the tail moves on: free its cell and follow its arrow
        st cx
        ld ty
        st cy
        call cell_wram
        ld vtrbf
        st tdir
        mov #0, vtrbf
        mov #0, pattern
        call draw_cell
        ld tdir
        be #UP, tt_up
        be #DOWN, tt_down
        be #LEFT, tt_left
        inc tx
        br st_tail_done
tt_up:  dec ty
        br st_tail_done
tt_down:
        inc ty
        br st_tail_done
tt_left:
        dec tx
st_tail_done:
        ; Anything on the new cell now is the snake itself.
        ld nx
        st cx
        ld ny
        st cy
        call cell_wram
        ld vtrbf
        bz st_free
        jmp die
st_free:
        ld hx                   ; the old head points to the new one
        st cx
        ld hy
        st cy
        call cell_wram
        ld dir
        st vtrbf
        ld nx
        st hx
        st cx
        ld ny
        st hy
        st cy
        call cell_wram
        mov #HEAD, vtrbf
        mov #1, pattern
        call draw_cell
        ld grow
        bnz st_ate
        jmp game_loop
st_ate:
        ld score                ; a point (the counter stops at 255)
        be #255, st_scored
        inc score
st_scored:
        call draw_score
        mov #tune_eat - tunes, acc
        call play
        ld score                ; faster every SPEEDUP points
        st c
        mov #0, acc
        mov #SPEEDUP, b
        div
        ld b                    ; the remainder
        bnz st_food
        ld speed
        be #MIN_SPEED, st_food
        dec speed
st_food:
        call place_food
        bz st_food_ok
        jmp game_over           ; no free cell left: the board is full
st_food_ok:
        jmp game_loop

; A free cell for the food: a random one, or the next free one after it. ACC = 0 when placed,
; 1 when the board is full.
place_food:
        call random
        st c
        mov #0, acc
        mov #GRID_W, b
        div
        ld b
        st fx
        call random
        st c
        mov #0, acc
        mov #GRID_H, b
        div
        ld b
        st fy
        mov #CELLS & $ff, count_lo   ; look at each cell once at most
        mov #(CELLS >> 8) + 1, count_hi
pf_try:
        ld fx
        st cx
        ld fy
        st cy
        call cell_wram
        ld vtrbf
        bz pf_found
        inc fx
        ld fx
        bne #GRID_W, pf_next
        mov #0, fx
        inc fy
        ld fy
        bne #GRID_H, pf_next
        mov #0, fy
pf_next:
        dbnz count_lo, pf_try
        dbnz count_hi, pf_try
        mov #1, acc
        ret
pf_found:
        mov #2, pattern
        call draw_cell
        mov #0, acc
        ret

; 16-bit linear congruential generator: seed = seed * 109 + 89. Returns its high byte.
random:
        ld seed_lo
        st c
        ld seed_hi
        mov #109, b
        mul                     ; B:ACC:C = 109 * (ACC:C)
        st rnd_t
        ld c
        add #89
        st seed_lo
        ld rnd_t
        addc #0
        st seed_hi
        ret

; ---------------------------------------------------------------------------------------------
; The end of a game: a sad tune, a moment to see what happened, then the scores.
; ---------------------------------------------------------------------------------------------
die:
        mov #tune_die - tunes, acc
        call play
        mov #60, acc            ; 1.2 s
        call wait_ticks
game_over:
        call cls
        mov #$00, acc
        mov #$00, b
        call set_icons
        mov #2, row
        mov #1, col
        mov #str_game_over & $ff, str_lo
        mov #str_game_over >> 8, str_hi
        call draw_text
        mov #10, row
        mov #1, col
        mov #str_score & $ff, str_lo
        mov #str_score >> 8, str_hi
        call draw_text
        ld score
        call draw_num3

        ; A new best score is written to flash at once.
        ld hiscore
        be score, go_old_best
        bp psw, 7, go_new_best  ; CY: hiscore < score
go_old_best:
        mov #18, row
        mov #3, col
        mov #str_hi_label & $ff, str_lo
        mov #str_hi_label >> 8, str_hi
        call draw_text
        ld hiscore
        call draw_num3
        br go_wait
go_new_best:
        ld score
        st hiscore
        mov #$00, acc           ; the flash icon while saving
        mov #$01, b
        call set_icons
        call save_hiscore
        st saved_ok
        mov #$00, acc
        mov #$00, b
        call set_icons
        mov #18, row
        mov #1, col
        mov #str_record & $ff, str_lo
        mov #str_record >> 8, str_hi
        ld saved_ok
        bz go_saved
        mov #str_not_saved & $ff, str_lo
        mov #str_not_saved >> 8, str_hi
go_saved:
        call draw_text
        mov #tune_record - tunes, acc
        call play
go_wait:
        mov #26, row
        mov #2, col
        mov #str_again & $ff, str_lo
        mov #str_again >> 8, str_hi
        call draw_text
        mov #25, acc            ; half a second before A counts, so a late press of the
        call wait_ticks         ; game does not start the next one at once
        call take_keys
        and #(1 << BTN_MODE) | (1 << BTN_SLEEP)
        bz go_loop
        jmp quit
go_loop:
        call take_keys
        st kbits
        bn kbits, BTN_MODE, go_no_mode
        jmp quit
go_no_mode:
        bn kbits, BTN_SLEEP, go_no_sleep
        jmp quit
go_no_sleep:
        bn kbits, BTN_A, go_loop
        jmp new_game

; Leave the game: silence, then the firmware's exit.
quit:
        mov #0, t1cnt
        call fw_exit

; =============================================================================================
; The best score in flash. The game's image carries a 128-byte save block (at the end of this
; file); the firmware reads and writes it in place. Its content: "SNK1", the score, the score
; XOR $a5 as a check, and zeros.
; =============================================================================================
load_hiscore:
        call mailbox_save_block
        call fw_read
        mov #0, hiscore
        ld MB_DATA
        bne #'S', lh_done
        ld MB_DATA + 1
        bne #'N', lh_done
        ld MB_DATA + 2
        bne #'K', lh_done
        ld MB_DATA + 3
        bne #'1', lh_done
        ld MB_DATA + 4
        xor #$a5
        bne MB_DATA + 5, lh_done
        ld MB_DATA + 4
        st hiscore
lh_done:
        ret

; Returns ACC = 0 when the block was written and reads back the same.
save_hiscore:
        mov #MB_DATA, PTR0      ; the buffer: zeros, then the block's content
sh_clear:
        mov #0, @r0
        inc PTR0
        ld PTR0
        bnz sh_clear
        mov #'S', MB_DATA
        mov #'N', MB_DATA + 1
        mov #'K', MB_DATA + 2
        mov #'1', MB_DATA + 3
        ld hiscore
        st MB_DATA + 4
        xor #$a5
        st MB_DATA + 5
        call mailbox_save_block
        call fw_write
        bnz sh_done             ; refused (ACC = $ff)
        call fw_verify
sh_done:
        ret

mailbox_save_block:
        mov #save_block >> 16, MB_ADDR
        mov #(save_block >> 8) & $ff, MB_ADDR + 1
        mov #save_block & $ff, MB_ADDR + 2
        ret

; =============================================================================================
; Helpers
; =============================================================================================

; Buttons pressed since the last call, in ACC (bit = P3 bit); the interrupt cannot add one
; between the read and the clear.
take_keys:
        clr1 ie, 7
        ld keys
        mov #0, keys
        set1 ie, 7
        ret

; Waits ACC ticks of timer 0 (20 ms each).
wait_ticks:
        st wait_n
        mov #0, jiffies
wt_loop:
        ld jiffies
        bne wait_n, wt_loop
        ret

; Starts the tune at offset ACC of the tune table; the timer-0 interrupt plays it.
play:
        clr1 ie, 7
        st snd_pos
        mov #1, snd_len         ; the next tick fetches its first note
        set1 ie, 7
        ret

; The four status icons: ACC = 0 to clear them, B = one of $40 (icon 0), $10 (icon 1, the
; game), $04 (icon 2, the clock) or $01 (icon 3, flash), matching the icon's bit in its byte.
set_icons:
        mov #2, xbnk
        st $181                 ; all icons off ...
        st $182
        st $183
        st $184
        ld b                    ; ... then the one asked for, in its own byte
        be #$40, si_0
        be #$10, si_1
        be #$04, si_2
        be #$01, si_3
        br si_done
si_0:   st $181
        br si_done
si_1:   st $182
        br si_done
si_2:   st $183
        br si_done
si_3:   st $184
si_done:
        mov #0, xbnk
        ret

; Score line: "SC000  HI000" and the line under it.
draw_hud:
        mov #0, row
        mov #0, col
        mov #str_hud & $ff, str_lo
        mov #str_hud >> 8, str_hi
        call draw_text
        mov #9, col
        ld hiscore
        call draw_num3
        call draw_score
        mov #5, cur_row         ; a dotted line under it: the top wall
        mov #0, col
        call row_addr
        mov #6, blit_n
dh_line:
        mov #$aa, @r2
        inc XPTR
        dbnz blit_n, dh_line
        ret

draw_score:
        mov #0, row
        mov #2, col
        ld score
        call draw_num3
        ret

; The whole board free: work RAM 0-511 to zero, its address stepping by itself meanwhile.
clear_board:
        mov #0, vrmad1
        mov #0, vrmad2
        mov #$10, vsel
        mov #0, count_lo        ; 256 ...
        mov #2, count_hi        ; ... twice
cb_loop:
        mov #0, vtrbf
        dbnz count_lo, cb_loop
        dbnz count_hi, cb_loop
        mov #0, vsel
        ret

; Work RAM address of cell (cx, cy): cy * GRID_W + cx, nine bits.
cell_wram:
        ld cy
        st c
        mov #0, acc
        mov #GRID_W, b
        mul                     ; ACC:C = cy * GRID_W
        st tmp_hi
        ld c
        add cx
        st vrmad1
        ld tmp_hi
        addc #0
        st vrmad2
        ret

; Draws cell (cx, cy) as pattern says: 0 clears it, 1 fills it, 2 draws the food (two dots).
; Cell row y covers pixel rows 2y' and 2y'+1 with y' = y + FIELD_ROW: both in line y' & 7 of
; bank y' >> 3, the first at byte 0 of the 16-byte line, the second at byte 6.
draw_cell:
        ld cy
        add #FIELD_ROW
        st tmp
        ror                     ; bank = y' >> 3
        ror
        ror
        and #1
        st xbnk
        ld tmp
        and #7
        rol                     ; line * 16
        rol
        rol
        rol
        st tmp
        ld cx
        ror                     ; byte in the row = x / 4
        ror
        and #$3f
        add tmp
        add #$80
        st XPTR
        ld cx
        and #3
        st tmp                  ; which pixel pair of the byte
        mov #masks & $ff, trl
        mov #masks >> 8, trh
        ld pattern
        bnz dc_set
        ld tmp                  ; clear: both rows AND NOT the pair
        ldc
        xor #$ff
        st tmp2
        ld @r2
        and tmp2
        st @r2
        ld XPTR
        add #6
        st XPTR
        ld @r2
        and tmp2
        st @r2
        br dc_done
dc_set:
        sub #1                  ; table row (pattern - 1) * 8: top masks, then bottom masks
        rol
        rol
        rol
        add tmp
        st tmp
        ldc
        or @r2
        st @r2
        ld XPTR
        add #6
        st XPTR
        ld tmp
        add #4
        ldc
        or @r2
        st @r2
dc_done:
        mov #0, xbnk
        ret

; LCD address of pixel row cur_row, at the byte of text column col: bank cur_row >> 4, line
; (cur_row >> 1) & 7, second half of the line for odd rows.
row_addr:
        ld cur_row
        ror
        ror
        ror
        ror
        and #1
        st xbnk
        ld cur_row
        and #$0e
        rol
        rol
        rol
        st tmp2
        bn cur_row, 0, ra_even
        ld tmp2
        add #6
        st tmp2
ra_even:
        ld col
        ror
        and #$7f
        add tmp2
        add #$80
        st XPTR
        ret

; Draws the zero-terminated string at str_hi:str_lo from (col, row), one column per letter.
draw_text:
        ld str_lo
        st trl
        ld str_hi
        st trh
        mov #0, acc
        ldc
        bz dt_done
        call draw_char
        inc col
        inc str_lo
        ld str_lo
        bnz draw_text
        inc str_hi
        br draw_text
dt_done:
        ret

; Draws letter ACC (' ' to 'Z') at (col, row). Two letters share a byte: even columns take its
; high nibble, odd columns its low nibble.
draw_char:
        sub #' '
        st c
        mov #0, acc
        mov #5, b
        mul                     ; ACC:C = 5 * letter: its glyph in the font
        st tmp_hi
        ld c
        add #font & $ff
        st trl
        ld tmp_hi
        addc #font >> 8
        st trh
        ld row
        st cur_row
        mov #0, glyph_row
dch_row:
        call row_addr
        ld glyph_row
        ldc
        st tmp
        bp col, 0, dch_low
        ld @r2
        and #$0f
        or tmp
        st @r2
        br dch_next
dch_low:
        ld tmp
        ror
        ror
        ror
        ror
        st tmp
        ld @r2
        and #$f0
        or tmp
        st @r2
dch_next:
        inc cur_row
        inc glyph_row
        ld glyph_row
        bne #5, dch_row
        mov #0, xbnk
        ret

; ACC (0-255) as three digits, and (0-99) as two, from (col, row); col moves past them.
draw_num3:
        st c
        mov #0, acc
        mov #100, b
        div                     ; C = hundreds, B = the rest
        push b
        ld c
        add #'0'
        call draw_char
        inc col
        pop acc
draw_num2:
        st c
        mov #0, acc
        mov #10, b
        div                     ; C = tens, B = units
        push b
        ld c
        add #'0'
        call draw_char
        inc col
        pop acc
        add #'0'
        call draw_char
        inc col
        ret

; Copies blit_rows rows of six bytes from the table at trh:trl to the LCD from cur_row on.
blit:
        mov #0, col
        mov #0, blit_idx
bl_row:
        call row_addr
        mov #6, blit_n
bl_byte:
        ld blit_idx
        ldc
        st @r2
        inc XPTR
        inc blit_idx
        dbnz blit_n, bl_byte
        inc cur_row
        dbnz blit_rows, bl_row
        mov #0, xbnk
        ret

; Clears the picture: both banks of 128 bytes.
cls:
        mov #0, xbnk
        call cls_bank
        mov #1, xbnk
        call cls_bank
        mov #0, xbnk
        ret
cls_bank:
        mov #$80, XPTR
cls_loop:
        mov #0, @r2
        inc XPTR
        ld XPTR
        bnz cls_loop            ; until the pointer wraps past $ff
        ret

; =============================================================================================
; Tables
; =============================================================================================

; Pixel pairs of a cell in its byte, by x & 3: the body fills both rows; the food is one dot
; on top left and one on the bottom right.
masks:
        .byte $c0, $30, $0c, $03        ; body, top row
        .byte $c0, $30, $0c, $03        ; body, bottom row
        .byte $80, $20, $08, $02        ; food, top row
        .byte $40, $10, $04, $01        ; food, bottom row

str_hud:        .string "SC000  HI\0"
str_hi_label:   .string "HI \0"
str_press:      .string "PRESS A\0"
str_blank7:     .string "       \0"
str_pause:      .string "   PAUSED   \0"
str_game_over:  .string "GAME OVER\0"
str_score:      .string "SCORE \0"
str_record:     .string "NEW RECORD\0"
str_not_saved:  .string "NOT SAVED!\0"
str_again:      .string "A:AGAIN\0"

; Tunes: (length in 20 ms ticks, timer-1 reload) pairs, reload 0 a rest, length 0 the end.
; A tone of f Hz needs the reload (1536 - 65536 / f) / 6; the assembler works them out.
NOTE_C4 = (1536 - 65536 / 262) / 6
NOTE_E4 = (1536 - 65536 / 330) / 6
NOTE_G4 = (1536 - 65536 / 392) / 6
NOTE_C5 = (1536 - 65536 / 523) / 6
NOTE_E5 = (1536 - 65536 / 659) / 6
NOTE_G5 = (1536 - 65536 / 784) / 6
NOTE_A5 = (1536 - 65536 / 880) / 6
NOTE_C6 = (1536 - 65536 / 1047) / 6
NOTE_E6 = (1536 - 65536 / 1319) / 6
NOTE_G6 = (1536 - 65536 / 1568) / 6

tunes:
tune_start:     .byte 5, NOTE_C5, 5, NOTE_E5, 5, NOTE_G5, 10, NOTE_C6, 0
tune_eat:       .byte 2, NOTE_E6, 3, NOTE_G6, 0
tune_click:     .byte 2, NOTE_A5, 0
tune_die:       .byte 8, NOTE_G4, 2, 0, 8, NOTE_E4, 2, 0, 20, NOTE_C4, 0
tune_record:    .byte 5, NOTE_C5, 5, NOTE_E5, 5, NOTE_G5, 5, NOTE_C6, 5, NOTE_G5, 15, NOTE_C6, 0

; The same tunes on the handheld's clock, where a tone of f Hz needs 256 - 133,333 / f. Below
; 521 Hz it has none, so the sad tune goes an octave up.
HW_C5 = 256 - 133333 / 523
HW_E5 = 256 - 133333 / 659
HW_G5 = 256 - 133333 / 784
HW_A5 = 256 - 133333 / 880
HW_C6 = 256 - 133333 / 1047
HW_E6 = 256 - 133333 / 1319
HW_G6 = 256 - 133333 / 1568

tunes_hw:
                .byte 5, HW_C5, 5, HW_E5, 5, HW_G5, 10, HW_C6, 0
                .byte 2, HW_E6, 3, HW_G6, 0
                .byte 2, HW_A5, 0
                .byte 8, HW_G5, 2, 0, 8, HW_E5, 2, 0, 20, HW_C5, 0
                .byte 5, HW_C5, 5, HW_E5, 5, HW_G5, 5, HW_C6, 5, HW_G5, 15, HW_C6, 0

        .include "logo.s"
        .include "font.s"

; =============================================================================================
; The save block, on a 128-byte boundary so that one firmware write covers it exactly. Flash
; writes only reach the game's own image, which is why it lives in here.
; =============================================================================================
        .org ($ + $7f) & ~$7f
save_block:
        .string "SNK1"
        .byte 0, 0 ^ $a5                ; best score 0, and its check
        .fill 122, 0
