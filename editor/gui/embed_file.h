// Links a file into the library as read-only data, between the symbols `sym` and `sym`_end (one
// zero byte follows the data). `path` is a string literal; the file is read when the source that
// uses the macro compiles, so that source must depend on it.
#pragma once

#define TESSMAR_EMBED_FILE(sym, path)               \
    __asm__(".section .rodata\n"                    \
            ".balign 16\n"                          \
            ".global " #sym "\n"                    \
            ".hidden " #sym "\n" #sym ":\n"         \
            ".incbin \"" path "\"\n"                \
            ".global " #sym "_end\n"                \
            ".hidden " #sym "_end\n" #sym "_end:\n" \
            ".byte 0\n"                             \
            ".previous\n");                         \
    extern "C" const unsigned char sym[];           \
    extern "C" const unsigned char sym##_end[];
