/* The C interface's lifetimes and threads against the built library (the .so, or the DLL under
 * Wine): no callback runs once its observer is gone, an object may be released from its own
 * callback, and the process-wide runtime client takes calls from several threads at once. Run
 * by run_with_service.sh like capi_test. Exits 0 when every check holds. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_checks.h"
#include "ovruntime/ovruntime.h"

/* A thread running body(arg), on either system. */
typedef struct {
    void (*body)(void*);
    void* arg;
} thread_start;

#if defined(_WIN32)
typedef HANDLE thread_handle;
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
typedef pthread_t thread_handle;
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

/* ---- IPC: destroy, stop and wait from the object's own callbacks ---------------------- */

typedef struct ipc_side {
    atomic_int connected; /* first: the context of set_when_connected */
    ov_ipc_server* server;
    ov_ipc_client* client;
    atomic_int handled;
    int32_t result; /* what the call inside the callback gave */
    int action;     /* what the callback does with its object */
} ipc_side;

enum { kDestroyServer, kStopServer, kDestroyClient, kStopClient, kWaitOnClient };

static void OV_CALL act_on_message(void* context, const ov_ipc_message* message, int32_t identity,
                                   uint16_t peer_id) {
    (void)message;
    (void)identity;
    (void)peer_id;
    ipc_side* side = (ipc_side*)context;
    if (atomic_load(&side->handled) != 0) return;
    const ov_ipc_message request = {OV_IPC_MSG_REQUEST, 9101, 0, (const uint8_t*)"x", 1};
    uint8_t answer[8];
    size_t len = 0;
    switch (side->action) {
        case kDestroyServer:
            ov_ipc_server_destroy(side->server);
            break;
        case kStopServer:
            side->result = ov_ipc_server_stop(side->server);
            break;
        case kDestroyClient:
            ov_ipc_client_destroy(side->client);
            break;
        case kStopClient:
            side->result = ov_ipc_client_stop(side->client);
            break;
        case kWaitOnClient:
            /* Made, this wait would outlast the host's wait for the callback to end. */
            side->result = ov_ipc_client_request_and_wait(side->client, &request, 120, answer,
                                                          sizeof answer, &len, NULL);
            break;
    }
    atomic_store(&side->handled, 1);
}

static void ipc_case(int action, int32_t want) {
    enum { kServerIdentity = 51, kClientIdentity = 52 };
    ipc_side side;
    memset(&side, 0, sizeof side);
    atomic_init(&side.connected, 0);
    atomic_init(&side.handled, 0);
    side.action = action;
    side.result = 1;
    const int on_server = action == kDestroyServer || action == kStopServer;
    const ov_ipc_callbacks none = {sizeof none, NULL, NULL, NULL, NULL};
    const ov_ipc_callbacks acting = {sizeof acting, on_server ? NULL : set_when_connected,
                                     act_on_message, NULL, &side};
    const ov_ipc_callbacks watching = {sizeof watching, set_when_connected, NULL, NULL, &side};
    const ov_ipc_peer_rule rules[] = {{kClientIdentity, 0}};
    uint16_t port = 0;
    CHECK_STATUS(OV_S_OK, ov_ipc_server_create(kServerIdentity, 0, on_server ? &acting : &none,
                                               &side.server));
    CHECK_STATUS(OV_S_OK, ov_ipc_server_port(side.server, &port));
    CHECK_STATUS(OV_S_OK, ov_ipc_server_start(side.server, rules, 1, 0));
    CHECK_STATUS(OV_S_OK, ov_ipc_client_create(kClientIdentity, OV_IPC_PORT_DEFAULT,
                                               on_server ? &watching : &acting, &side.client));
    CHECK_STATUS(OV_S_OK, ov_ipc_client_connect(side.client, kServerIdentity, -1, 0, port));
    CHECK(wait_for(&side.connected));
    /* The acting side is sent a message; its callback acts on its own object. */
    const ov_ipc_message note = {OV_IPC_MSG_NOTIFICATION, 9100, 1, (const uint8_t*)"n", 1};
    const ov_ipc_message request = {OV_IPC_MSG_REQUEST, 9100, 0, (const uint8_t*)"r", 1};
    uint8_t sent = 0;
    if (on_server)
        CHECK_STATUS(OV_S_OK, ov_ipc_client_send_request(side.client, &request));
    else
        CHECK_STATUS(OV_S_OK, ov_ipc_server_send_notification(side.server, &note, &sent));
    CHECK(wait_for(&side.handled));
    if (want != 1) CHECK(side.result == want);
    if (action != kDestroyServer) ov_ipc_server_destroy(side.server);
    if (action != kDestroyClient) ov_ipc_client_destroy(side.client);
}

static void test_ipc_own_callbacks(void) {
    ipc_case(kDestroyServer, 1);
    ipc_case(kStopServer, OV_S_OK);
    ipc_case(kDestroyClient, 1);
    ipc_case(kStopClient, OV_S_OK);
    ipc_case(kWaitOnClient, OV_E_INVALID_STATE);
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
    test_ipc_own_callbacks();
    test_runtime_threads();
    return finish("capi_threads_test");
}
