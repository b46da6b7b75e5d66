; blink.asm - a small program for the AT89S8252 / AT89S53.
;
; Blinks an LED on P1.0 (active low: LED and resistor from VCC to the pin)
; about twice a second, and sends "Hello from Zelvanor" on the UART after
; each blink, at 9600 baud with an 11.0592 MHz crystal (8 data bits, no
; parity, one stop bit), so the program's Terminal shows it.
;
; Build: see README.md in this folder.

        .module blink
        .area   CSEG (ABS, CODE)

        .org    0x0000
        ljmp    start

        .org    0x0030
start:
        mov     sp, #0x30
        ; UART mode 1 (8-bit, variable rate), receiver on.
        mov     scon, #0x50
        ; Timer 1 in mode 2 (8-bit auto-reload) sets the baud rate:
        ; 11.0592 MHz / 12 / 32 / (256 - 0xFD) = 9600 baud.
        mov     tmod, #0x20
        mov     th1, #0xFD
        mov     tl1, #0xFD
        setb    tr1
        setb    ti              ; the transmitter is free

loop:
        cpl     p1.0            ; LED on / off
        acall   delay
        mov     dptr, #message
        acall   puts
        sjmp    loop

; Sends the zero-terminated text at DPTR.
puts:
        clr     a
        movc    a, @a+dptr
        jz      puts_end
        acall   putc
        inc     dptr
        sjmp    puts
puts_end:
        ret

; Sends A once the previous byte has left.
putc:
        jnb     ti, putc
        clr     ti
        mov     sbuf, a
        ret

; About 250 ms at 11.0592 MHz: 250 x 250 x 4 machine cycles of 1.085 us.
delay:
        mov     r7, #250
delay_outer:
        mov     r6, #250
delay_inner:
        nop
        nop
        djnz    r6, delay_inner
        djnz    r7, delay_outer
        ret

message:
        .ascii  "Hello from Zelvanor"
        .db     13, 10, 0
