/* A program of another toolchain: compiled for MSVC's ABI, with no C runtime of its own, it
 * uses ovruntime.dll (built by MinGW-w64) through the MSVC-format import library alone. It
 * declares the three system calls it makes itself (msvc_program.h). Large buffers are static: a
 * stack frame over 4 KiB would need the C runtime's stack probe. Exit status: the number of failed
 * checks. */
#define MSVC_PROGRAM "msvc_consumer"
#include "msvc_program.h"
/* After the program's check(), which it uses. */
#include "ipc_pair.h"

static int same(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

static const uint8_t kPlain[] = "abcdabcdXbcd";
static const uint8_t kStream[] = {0x30, 0x98, 0x8C, 0x66, 0x4C, 0x24, 0x58, 0xC4, 0x38, 0x00};
static const uint8_t kAbcDigest[32] = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
static uint8_t buffer[4096];

/* An in-process round trip: the DLL calls this program's callbacks, with its structures. */
static ov_ipc_server* server;
static volatile int32_t server_saw_request;

static void OV_CALL on_server_message(void* context, const ov_ipc_message* message,
                                      int32_t identity, uint16_t peer_id) {
    (void)identity;
    if (context != &server || message->type != OV_IPC_MSG_REQUEST || message->payload_len != 3)
        return;
    server_saw_request = 1;
    const ov_ipc_message response = {OV_IPC_MSG_RESPONSE, message->message_id, 0,
                                     (const uint8_t*)"pong", 4};
    ov_ipc_server_send_response(server, &response, peer_id);
}

static void ipc_round_trip(void) {
    const ov_ipc_callbacks server_callbacks = {sizeof(ov_ipc_callbacks), NULL, on_server_message,
                                               NULL, &server};
    ov_ipc_client* client = NULL;
    open_ipc_pair(71, 72, &server_callbacks, &server, &client);
    if (server == NULL || client == NULL) return;
    /* Without a C runtime there is no sleep to wait with: the bound is a count of polls, long
     * enough for a loaded machine (each takes the client's lock). */
    int32_t connected = 0;
    for (uint32_t i = 0; i < 100000000u && connected == 0; ++i)
        ov_ipc_client_is_connected(client, &connected);
    check(connected == 1, "the client connects");
    const ov_ipc_message request = {OV_IPC_MSG_REQUEST, 8001, 0, (const uint8_t*)"ask", 3};
    size_t len = 0;
    int32_t type = 0;
    check(ov_ipc_client_request_and_wait(client, &request, 30, buffer, sizeof buffer, &len,
                                         &type) == OV_S_OK &&
              len == 4 && same(buffer, (const uint8_t*)"pong", 4) && type == OV_IPC_MSG_RESPONSE &&
              server_saw_request == 1,
          "an IPC round trip through this program's callbacks");
    ov_ipc_client_destroy(client);
    ov_ipc_server_destroy(server);
}

void __cdecl start(void) {
    const char* version = ov_version();
    check(version != NULL && version[0] >= '0' && version[0] <= '9', "ov_version");

    size_t len = 0;
    check(ov_lzs_compress(kPlain, 12, buffer, sizeof buffer, &len) == OV_S_OK && len == 10 &&
              same(buffer, kStream, 10),
          "ov_lzs_compress gives the reference stream");
    check(ov_lzs_decompress(kStream, sizeof kStream, buffer, sizeof buffer, &len) == OV_S_OK &&
              len == 12 && same(buffer, kPlain, 12),
          "ov_lzs_decompress gives the plaintext back");
    check(ov_lzs_compress(kPlain, 12, buffer, 4, &len) == OV_E_BUFFER_TOO_SMALL && len == 10,
          "a short buffer gives the size needed");

    uint8_t digest[32];
    check(ov_sha256_buffer((const uint8_t*)"abc", 3, digest) == OV_S_OK &&
              same(digest, kAbcDigest, 32),
          "ov_sha256_buffer");

    ipc_round_trip();

    /* Over IPC with the runtime service the test started on Linux. */
    uint16_t port = 0;
    check(ov_runtime_register(91, 40091) == OV_S_OK, "ov_runtime_register");
    check(ov_runtime_find(91, &port) == OV_S_OK && port == 40091, "ov_runtime_find");
    check(ov_runtime_find(92, &port) == OV_E_NOT_FOUND, "ov_runtime_find of an unknown kind");
    check(ov_runtime_stop() == OV_S_OK, "ov_runtime_stop");

    say(failures == 0 ? "msvc_consumer: passed\n" : "msvc_consumer: failed\n");
    ExitProcess(failures);
}
