*
* Ship: a small game written wholly in the community's dialect. It frames the screen,
* draws the ship of ship.png twice (from its table with and without the size bytes), and
* lets the pad move the first one up and down.
*
        .include"sfr.i"

XPTR    EQU     2               ; R2: @r2 reaches $100 + its value, $80-$ff the LCD
ShipX   EQU     $30             ; byte column of the moving ship
ShipY   EQU     $31             ; its top row
Row     EQU     $32             ; the row being drawn
Rows    EQU     $33             ; rows left
Bpr     EQU     $34             ; bytes a row
Src     EQU     $35             ; index of the next byte in the table
Tmp     EQU     $36
Last    EQU     $37             ; the pad as last seen
SHIP_H  EQU     8
SHIP_W  EQU     16

* TRH:TRL = a table in flash, for ldc.
%macro SetTable %addr
        mov     #<%addr, TRL
        mov     #>%addr, trh
%end

* count bytes of value from @r2 on.
%macro Fill value, count
        mov     #count, b
        mov     #value, Acc
again%: st      @R2
        inc     XPTR
        dbnz    B, again%
%end

        .org    0
        jmpf    Main
        .org    $13
        reti
        .org    $1b
        reti
        .org    $2b
        reti
        .org    $4b
        reti

* The game's header: names padded to their fields, then the icon from the GIF.
        .org    $200
        .text   16 "SHIP"
        .text   32 "A SHIP FROM A PNG"
        .string 16 "VMU"
        .include icon "icon.gif" speed=8

        .cnop   0, $100
Main:   mov     #0, XBNK
        call    ClearBank
        mov     #1, xbnk
        call    clearbank
        call    Frame
        mov     #1, ShipX
        mov     #12, shipy
        mov     #$ff, Last
.loop   call    DrawShip
        mov     #4, Shipx       ; the second ship, from the table without its size
        mov     #20, ShipY
        SetTable ShipRaw
        mov     #SHIP_W/8, Bpr
        mov     #SHIP_H, Rows
        mov     #0, Src
        call    DrawBody
        mov     #1, ShipX
        ld      Tmp
        st      ShipY
.wait:  ld      P3              ; buttons: 0 = down
        be      Last, .wait
        st      Last
        call    EraseShip
        bp      Last, 0, .notUp
        dec     ShipY
.notUp  bp      Last, 1, .notDown
        inc     ShipY
.notDown
        ld      ShipY
        sub     #2
        and     #15
        add     #2              ; rows 2 to 17, clear of the frame and the second ship
        st      ShipY
        st      Tmp
        br      .loop

* 128 bytes of the selected LCD bank.
ClearBank:
        mov     #$80, XPTR
        Fill    0, 128
        ret

* A line at the top and at the bottom of the screen.
Frame:  mov     #0, xbnk
        mov     #$80, XPTR
        Fill    $ff, 6
        mov     #1, XBNK
        mov     #$80+7*16+6, XPTR
        Fill    $ff, 6
        mov     #0, xbnk
        ret

* The ship at ShipX, ShipY from the sprite table with its width and height bytes.
DrawShip:
        ld      ShipY
        st      Tmp
        SetTable ShipSprite
        mov     #0, acc
        ldc
        add     #7
        ror
        ror
        ror
        and     #$1f
        st      Bpr
        mov     #1, acc
        ldc
        st      Rows
        mov     #2, Src
* Falls through: Bpr bytes a row for Rows rows from table index Src, rows ShipY on.
DrawBody:
        ld      ShipY
        st      Row
.row    call    RowAddr
        ld      Bpr
        st      c
.dot    ld      Src
        ldc
        st      @r2
        inc     XPTR
        inc     Src
        dbnz    c, .dot
        inc     Row
        dbnz    Rows, .row
        mov     #0, xbnk
        ret

* Clears the ship's rows at ShipX, ShipY.
EraseShip:
        ld      ShipY
        st      Row
        mov     #SHIP_H, Rows
.row    call    rowaddr
        Fill    0, SHIP_W/8
        inc     Row
        dbnz    Rows, .row
        mov     #0, xbnk
        ret

* XBNK and XPTR for row Row at byte column ShipX: bank Row >> 4, line (Row >> 1) & 7 of 16
* bytes, the odd rows 6 bytes into the line.
RowAddr:
        ld      Row
        ror
        ror
        ror
        ror
        and     #$0f
        st      XBNK
        ld      Row
        and     #$0e
        rol
        rol
        rol
        st      Tmp+8           ; a byte of its own: Tmp keeps the ship's row
        ld      Row
        and     #1
        bz      .even
        mov     #6, acc
.even:  add     Tmp+8
        add     ShipX
        add     #$80
        st      XPTR
        ret

        .cnop   0, 16
ShipSprite:
        .include sprite "ship.png"
ShipRaw:
        .include sprite "ship.png" header="no"
