/* The start of a program of another toolchain (msvc_consumer.c and msvc_exit_consumer.c): no C
 * runtime, so it declares the three system calls it makes itself, writes with WriteFile and
 * counts its failed checks for its exit status. Define MSVC_PROGRAM, the name its lines start
 * with, before including this. */
#ifndef OVRT_TESTS_CAPI_MSVC_PROGRAM_H
#define OVRT_TESTS_CAPI_MSVC_PROGRAM_H

#include <stddef.h>
#include <stdint.h>

#include "ovruntime/ovruntime.h"

typedef void* HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

static uint32_t failures;

static void say(const char* text) {
    uint32_t n = 0;
    while (text[n] != '\0') ++n;
    uint32_t written = 0;
    WriteFile(GetStdHandle((uint32_t)-11), text, n, &written, NULL);
}

static void check(int ok, const char* what) {
    if (!ok) {
        ++failures;
        say(MSVC_PROGRAM ": check failed: ");
        say(what);
        say("\n");
    }
}

#endif
