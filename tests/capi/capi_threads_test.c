/* The C interface's lifetimes and threads against the built library (the .so, or the DLL under
 * Wine): no callback runs once its observer is gone, an object may be released from its own
 * callback, and the process-wide runtime client takes calls from several threads at once. Run
 * by run_with_service.sh like capi_test. Exits 0 when every check holds. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovruntime/ovruntime.h"

#if defined(_WIN32)
#include <windows.h>
static void nap(void) {
    Sleep(5);
}
typedef HANDLE thread_handle;
typedef struct {
    void (*body)(void*);
    void* arg;
} thread_start;
static DWORD WINAPI thread_main(LPVOID p) {
    thread_start* start = (thread_start*)p;
    start->body(start->arg);
    return 0;
}
static int thread_run(thread_handle* t, thread_start* start) {
    *t = CreateThread(NULL, 0, thread_main, start, 0, NULL);
    return *t != NULL;
}
static void thread_join(thread_handle t) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}
#else
#include <pthread.h>
#include <time.h>
static void nap(void) {
    struct timespec t = {0, 5000000};
    nanosleep(&t, NULL);
}
typedef pthread_t thread_handle;
typedef struct {
    void (*body)(void*);
    void* arg;
} thread_start;
static void* thread_main(void* p) {
    thread_start* start = (thread_start*)p;
    start->body(start->arg);
    return NULL;
}
static int thread_run(thread_handle* t, thread_start* start) {
    return pthread_create(t, NULL, thread_main, start) == 0;
}
static void thread_join(thread_handle t) {
    pthread_join(t, NULL);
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

/* ---- Network monitor: unobserve waits for a callback under way on the check thread ---- */

static atomic_int slow_inside, slow_released, slow_finished;

static void OV_CALL slow_network_state(void* context, int32_t state) {
    (void)context;
    (void)state;
    if (atomic_exchange(&slow_inside, 1) != 0) return;
    while (atomic_load(&slow_released) == 0) nap();
    /* Still inside for a while after the host began to unobserve. */
    for (int i = 0; i < 20; ++i) nap();
    atomic_store(&slow_finished, 1);
}

static ov_netmon_observer* _Atomic self_handle;
static atomic_int self_unobserved;

static void OV_CALL unobserving_network_state(void* context, int32_t state) {
    (void)context;
    (void)state;
    ov_netmon_observer* self = NULL;
    for (int i = 0; i < 12000 && (self = atomic_load(&self_handle)) == NULL; ++i) nap();
    if (self == NULL || atomic_exchange(&self_unobserved, 1) != 0) return;
    ov_netmon_unobserve(self);
}

static void test_netmon_unobserve(void) {
    const ov_netmon_callbacks slow = {sizeof slow, NULL, slow_network_state, NULL};
    ov_netmon_observer* observer = NULL;
    CHECK_STATUS(OV_S_OK, ov_netmon_observe(&slow, &observer));
    CHECK(wait_for(&slow_inside));
    atomic_store(&slow_released, 1);
    ov_netmon_unobserve(observer);
    CHECK(atomic_load(&slow_finished) == 1);
    CHECK_STATUS(OV_S_OK, ov_netmon_stop());

    /* From its own callback: returns, and the observer goes once the callback has returned. */
    const ov_netmon_callbacks self = {sizeof self, NULL, unobserving_network_state, NULL};
    CHECK_STATUS(OV_S_OK, ov_netmon_observe(&self, &observer));
    atomic_store(&self_handle, observer);
    CHECK(wait_for(&self_unobserved));
    CHECK_STATUS(OV_S_OK, ov_netmon_stop());
}

/* ---- VPN state: a reader destroyed from its own callback ------------------------------- */

typedef struct vpn_side {
    ov_vpn_reader* reader;
    atomic_int destroyed;
} vpn_side;

static void OV_CALL destroy_reader(void* context) {
    vpn_side* side = (vpn_side*)context;
    if (atomic_exchange(&side->destroyed, 1) == 0) ov_vpn_reader_destroy(side->reader);
}

static void test_vpn_destroy_from_callback(void) {
    static uint8_t record[OV_VPN_STATE_SIZE];
    ov_vpn_writer* writer = NULL;
    vpn_side side;
    side.reader = NULL;
    atomic_init(&side.destroyed, 0);
    CHECK_STATUS(OV_S_OK, ov_vpn_writer_create(&writer));
    CHECK_STATUS(OV_S_OK, ov_vpn_reader_create(&side.reader));
    if (writer == NULL || side.reader == NULL) {
        ov_vpn_reader_destroy(side.reader);
        ov_vpn_writer_destroy(writer);
        return;
    }
    CHECK_STATUS(OV_S_OK, ov_vpn_reader_observe(side.reader, destroy_reader, &side));
    record[0] = 0x42;
    CHECK_STATUS(OV_S_OK, ov_vpn_writer_publish(writer, record, sizeof record));
    CHECK(wait_for(&side.destroyed));
    /* Another change has no reader left to reach. */
    record[0] = 0x43;
    CHECK_STATUS(OV_S_OK, ov_vpn_writer_publish(writer, record, sizeof record));
    ov_vpn_writer_destroy(writer);
}

/* ---- Runtime client: register and find from several threads at once ------------------- */

enum { kRuntimeThreads = 4, kFindsPerThread = 50 };

typedef struct runtime_worker {
    uint32_t type;
    uint16_t port;
    int failed;
} runtime_worker;

static void runtime_work(void* arg) {
    runtime_worker* w = (runtime_worker*)arg;
    if (ov_runtime_register(w->type, w->port) != OV_S_OK) ++w->failed;
    for (int i = 0; i < kFindsPerThread; ++i) {
        uint16_t port = 0;
        if (ov_runtime_find(w->type, &port) != OV_S_OK || port != w->port) ++w->failed;
    }
}

static void test_runtime_threads(void) {
    runtime_worker workers[kRuntimeThreads];
    thread_start starts[kRuntimeThreads];
    thread_handle threads[kRuntimeThreads];
    int started[kRuntimeThreads];
    for (int i = 0; i < kRuntimeThreads; ++i) {
        workers[i].type = 200u + (uint32_t)i;
        workers[i].port = (uint16_t)(41000 + i);
        workers[i].failed = 0;
        starts[i].body = runtime_work;
        starts[i].arg = &workers[i];
        started[i] = thread_run(&threads[i], &starts[i]);
        CHECK(started[i]);
    }
    int failed = 0;
    for (int i = 0; i < kRuntimeThreads; ++i) {
        if (started[i]) thread_join(threads[i]);
        failed += workers[i].failed;
    }
    if (failed != 0)
        fprintf(stderr, "runtime: %d of %d calls failed\n", failed,
                kRuntimeThreads * (kFindsPerThread + 1));
    CHECK(failed == 0);
    CHECK_STATUS(OV_S_OK, ov_runtime_stop());
}

int main(void) {
    test_netmon_unobserve();
    test_vpn_destroy_from_callback();
    test_runtime_threads();
    if (failures != 0) {
        fprintf(stderr, "capi_threads_test: %d checks failed\n", failures);
        return 1;
    }
    printf("capi_threads_test: passed\n");
    return 0;
}
