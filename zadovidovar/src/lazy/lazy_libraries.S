/* The libraries of windows, sound, images, fonts and TLS, loaded on the
 * first call into them.
 *
 * Every function of these libraries that the player calls is
 * defined here as a jump through a slot of its own. A slot starts at a stub
 * that has the library loaded (lazy_libraries.cpp), stores the function's
 * address in the slot and goes on into it; later calls cost one indirect
 * jump. The executable therefore needs none of these libraries to start,
 * and a text program never loads them or the seventy libraries they pull
 * in. Libraries whose variables the player uses (libepoxy's function
 * pointers, protobuf's, ICU's, the WOFF2 decoder's class) cannot be
 * reached this way and stay linked.
 *
 * A function missing from the lists still links, straight to the library,
 * which then loads at start again; a test checks that none is. */

        .macro lazy_function name, library
        .pushsection .rodata.vz_lazy_names, "a", @progbits
.Lname_\name:
        .asciz "\name"
        .popsection

        .pushsection .data.vz_lazy_slots, "aw", @progbits
        .balign 8
.Lslot_\name:
        .quad .Lload_\name
        .popsection

        .pushsection .data.rel.ro.vz_lazy_functions, "aw", @progbits
        .balign 8
.Lfunction_\name:
        .quad .Lname_\name
        .quad .Lslot_\name
        .quad \library
        .popsection

        .text
        .globl \name
        .hidden \name
        .type \name, @function
\name:
        jmp *.Lslot_\name(%rip)
.Lload_\name:
        leaq .Lfunction_\name(%rip), %r11
        jmp vz_lazy_enter
        .size \name, . - \name
        .endm

        .text
/* Entered by a jump from the first call of a function, with the caller's
 * arguments still in their registers and %r11 pointing at the function's
 * entry. Every argument register (and %al, the vector count of a variadic
 * call) is kept across the load, then the call goes on into the function
 * as if it had been made there directly. */
        .type vz_lazy_enter, @function
vz_lazy_enter:
        pushq %rdi
        pushq %rsi
        pushq %rdx
        pushq %rcx
        pushq %r8
        pushq %r9
        pushq %rax
        /* Seven pushes after the call's return address: the stack is
         * 16-byte aligned again, as the call below needs. */
        subq $128, %rsp
        movdqu %xmm0, 0(%rsp)
        movdqu %xmm1, 16(%rsp)
        movdqu %xmm2, 32(%rsp)
        movdqu %xmm3, 48(%rsp)
        movdqu %xmm4, 64(%rsp)
        movdqu %xmm5, 80(%rsp)
        movdqu %xmm6, 96(%rsp)
        movdqu %xmm7, 112(%rsp)
        movq %r11, %rdi
        call vz_lazy_resolve
        movq %rax, %r11
        movdqu 0(%rsp), %xmm0
        movdqu 16(%rsp), %xmm1
        movdqu 32(%rsp), %xmm2
        movdqu 48(%rsp), %xmm3
        movdqu 64(%rsp), %xmm4
        movdqu 80(%rsp), %xmm5
        movdqu 96(%rsp), %xmm6
        movdqu 112(%rsp), %xmm7
        addq $128, %rsp
        popq %rax
        popq %r9
        popq %r8
        popq %rcx
        popq %rdx
        popq %rsi
        popq %rdi
        jmp *%r11
        .size vz_lazy_enter, . - vz_lazy_enter

#include "lazy_functions.inc"

        .section .note.GNU-stack, "", @progbits
