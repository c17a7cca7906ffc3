/* The checks of the C test programs that have a C runtime (capi_test.c, capi_threads_test.c):
 * CHECK and CHECK_STATUS count a failure and print its line, wait_for polls a flag that a
 * library thread sets (set_when_connected is such a setter), and finish gives main's exit
 * status. One program includes this once. */
#ifndef OVRT_TESTS_CAPI_C_CHECKS_H
#define OVRT_TESTS_CAPI_C_CHECKS_H

#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>

#include "ovruntime/ovruntime.h"

#if defined(_WIN32)
#include <windows.h>
static void nap(void) {
    Sleep(5);
}
#else
#include <time.h>
static void nap(void) {
    struct timespec t = {0, 5000000};
    nanosleep(&t, NULL);
}
#endif

static int failures;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            ++failures;                                                              \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                            \
    } while (0)
#define CHECK_STATUS(want, call)                                                            \
    do {                                                                                    \
        int32_t got_ = (call);                                                              \
        if (got_ != (want)) {                                                               \
            ++failures;                                                                     \
            fprintf(stderr, "%s:%d: %s gave %d (%s), want %s\n", __FILE__, __LINE__, #call, \
                    (int)got_, ov_status_name(got_), #want);                                \
        }                                                                                   \
    } while (0)

/* Waits until *flag is nonzero; the bound is generous, for loaded machines. */
static int wait_for(atomic_int* flag) {
    for (int i = 0; i < 12000 && atomic_load(flag) == 0; ++i) nap();
    return atomic_load(flag) != 0;
}

/* A peer-state callback whose context starts with an atomic_int (or is one): set to 1 once the
 * peer is connected. */
static void OV_CALL set_when_connected(void* context, int32_t identity, uint16_t peer_id,
                                       int32_t state) {
    (void)identity;
    (void)peer_id;
    if (state == OV_IPC_CONNECTED) atomic_store((atomic_int*)context, 1);
}

/* main's exit status, with a line that says how the run went. */
static int finish(const char* program) {
    if (failures != 0) {
        fprintf(stderr, "%s: %d checks failed\n", program, failures);
        return 1;
    }
    printf("%s: passed\n", program);
    return 0;
}

#endif
