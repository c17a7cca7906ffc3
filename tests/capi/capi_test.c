/* Drives every family of the C interface against the built library (the .so, or the DLL under
 * Wine). Run by run_with_service.sh, which starts a runtime service and gives this program its
 * port (OVRUNTIME_SERVICE_PORT) and an object namespace of its own (OVRUNTIME_NAMESPACE).
 * Exits 0 when every check holds; each failed check prints its line. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_checks.h"
#include "ovruntime/ovruntime.h" /* and through it ovruntime/status_codes.h, the codes' list */

/* Each test function drives one group of library calls and compares status codes, lengths and
   bytes with fixed expectations. CHECK and CHECK_STATUS only count into the shared failures
   counter and carry on, so a function returns early just where a missing handle makes its
   remaining steps impossible. Callbacks hand their results to the main thread through atomics,
   which the tests poll with wait_for. Steps within a function build on each other, and main runs
   the functions one after another before finish turns the count into the exit status. */
static void test_version_and_status(void) {
    CHECK(ov_version() != NULL && strcmp(ov_version(), OVRT_EXPECTED_VERSION) == 0);
    char number[16];
    snprintf(number, sizeof number, "%u.%u.%u", OV_VERSION_MAJOR, OV_VERSION_MINOR,
             OV_VERSION_PATCH);
    CHECK(strcmp(number, OVRT_EXPECTED_VERSION) == 0);
    CHECK(ov_version_number() == OV_VERSION_NUMBER);
    /* Minor and patch take two decimal digits each, so 1.2.3 would be 10203; a minor or patch of
       100 would run into the place above it. */
    CHECK(OV_VERSION_NUMBER ==
          OV_VERSION_MAJOR * 10000 + OV_VERSION_MINOR * 100 + OV_VERSION_PATCH);

    /* NAMED turns each entry of the header's list into the constant and its own spelling, so a
       code added to OV_STATUS_CODE_LIST enters this table without an edit here. */
    static const struct {
        int32_t code;
        const char* name;
    } codes[] = {
#define NAMED(name, number, text) {name, #name},
        OV_STATUS_CODE_LIST(NAMED)
#undef NAMED
    };
    /* The C header's numbers are the library's: each names itself, has a sentence, and the
     * library's own list gives the same codes in the same order. */
    const uint32_t count = ov_status_count();
    CHECK(count == sizeof codes / sizeof codes[0]);
    /* A failed count check does not stop the test, so both bounds are needed: count alone could
       run past codes, and the table's size alone could ask for an index the library does not have. */
    for (uint32_t i = 0; i < count && i < sizeof codes / sizeof codes[0]; ++i) {
        CHECK(strcmp(ov_status_name(codes[i].code), codes[i].name) == 0);
        const char* text = ov_status_text(codes[i].code);
        /* The length test comes before the last character is read, since strlen(text) - 1 would
           wrap on an empty text. */
        CHECK(text != NULL && strlen(text) > 1 && text[strlen(text) - 1] == '.');
        /* Neither start value belongs to a listed code (1 is one of the strangers below), so a
           call that returned OV_S_OK without filling its outputs would fail the next check. */
        int32_t code = 1;
        const char* name = NULL;
        CHECK_STATUS(OV_S_OK, ov_status_at(i, &code, &name));
        CHECK(code == codes[i].code && name != NULL && strcmp(name, codes[i].name) == 0);
    }
    /* Valid indices run from 0 to count - 1, so count is the first one refused. */
    CHECK_STATUS(OV_E_NOT_FOUND, ov_status_at(count, NULL, NULL));
    CHECK_STATUS(OV_E_NOT_FOUND, ov_status_at(0xFFFFFFFFu, NULL, NULL));
    /* A number that is no code still gets a name and a sentence. */
    const int32_t strangers[] = {1, -9997, INT32_MIN, INT32_MAX};
    for (size_t i = 0; i < sizeof strangers / sizeof strangers[0]; ++i) {
        CHECK(strcmp(ov_status_name(strangers[i]), "OV_UNKNOWN_STATUS") == 0);
        CHECK(ov_status_text(strangers[i]) != NULL && strlen(ov_status_text(strangers[i])) > 0);
    }
}

static void test_logger(void) {
    CHECK_STATUS(OV_S_OK, ov_log_init("capi_test", 0, 0));
    /* A message is never a format: a stray conversion is written as it stands. */
    CHECK_STATUS(OV_S_OK, ov_log(OV_LOG_WARNING, "test_logger", "100% %s %n"));
    /* The function name is optional but the message is not: NULL here is accepted, while a NULL
       message below is a bad parameter. */
    CHECK_STATUS(OV_S_OK, ov_log(OV_LOG_INFO, NULL, "no function"));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_log(3, "test_logger", "level out of range"));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_log(OV_LOG_ERROR, "test_logger", NULL));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_log_init(NULL, 0, 0));
}

/* Decompression is fed the stored stream, not what the compressor just produced, so a mistake that
   both directions share would still show. */
static void test_lzs(void) {
    /* The reference streams of the codec's own tests. */
    static const struct {
        const char* plain;
        size_t stream_len;
        /* The array is zero-filled past the stream, and the streams themselves end in a zero byte,
           so only stream_len tells where one stops. A new vector longer than 12 bytes needs a
           larger array. */
        uint8_t stream[12];
    } vectors[] = {
        {"", 2, {0xC0, 0x00}},
        {"A", 3, {0x20, 0xE0, 0x00}},
        {"aaaaaaaaaa", 5, {0x30, 0xE0, 0x7C, 0x70, 0x00}},
        {"abcabcabc", 7, {0x30, 0x98, 0x8C, 0x78, 0x3D, 0xC0, 0x00}},
        {"abcdabcdXbcd", 10, {0x30, 0x98, 0x8C, 0x66, 0x4C, 0x24, 0x58, 0xC4, 0x38, 0x00}},
    };
    for (size_t i = 0; i < sizeof vectors / sizeof vectors[0]; ++i) {
        const size_t plain_len = strlen(vectors[i].plain);
        uint8_t out[64];
        size_t out_len = 0;
        CHECK_STATUS(OV_S_OK, ov_lzs_compress((const uint8_t*)vectors[i].plain, plain_len, out,
                                              sizeof out, &out_len));
        /* Comparing the lengths first keeps memcmp within the stored stream when the compressor
           returns more than expected. */
        CHECK(out_len == vectors[i].stream_len && memcmp(out, vectors[i].stream, out_len) == 0);
        CHECK_STATUS(OV_S_OK, ov_lzs_decompress(vectors[i].stream, vectors[i].stream_len, out,
                                                sizeof out, &out_len));
        CHECK(out_len == plain_len && memcmp(out, vectors[i].plain, plain_len) == 0);
    }

    /* A short buffer: the length needed, and nothing written. */
    uint8_t small[4];
    /* The fill makes a stray write visible: the full stream for this input starts with 0x30, so
       0xAA in the first byte shows that no partial output was left behind. */
    memset(small, 0xAA, sizeof small);
    size_t needed = 0;
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL,
                 ov_lzs_compress((const uint8_t*)"abcdabcdXbcd", 12, small, sizeof small, &needed));
    CHECK(needed == 10 && small[0] == 0xAA);
    /* NULL with capacity 0 is a legal way to ask for the size: one plain byte needs 3. NULL with a
       capacity of 8, further down, is a bad parameter instead. */
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_lzs_compress((const uint8_t*)"A", 1, NULL, 0, &needed));
    CHECK(needed == 3);

    /* Not one complete stream. */
    static const uint8_t trailing[] = {0x20, 0xE0, 0x00, 0x00};
    /* Both inputs derive from the stream of "A", 20 E0 00: trailing has one byte more and cut one
       byte less, so the decoder has to insist that the stream ends exactly at the last input byte. */
    static const uint8_t cut[] = {0x20, 0xE0};
    uint8_t out[16];
    size_t out_len = 0;
    CHECK_STATUS(OV_E_FAIL,
                 ov_lzs_decompress(trailing, sizeof trailing, out, sizeof out, &out_len));
    CHECK_STATUS(OV_E_FAIL, ov_lzs_decompress(cut, sizeof cut, out, sizeof out, &out_len));

    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_lzs_compress(NULL, 3, out, sizeof out, &out_len));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_lzs_compress(cut, 2, NULL, 8, &out_len));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_lzs_decompress(cut, 2, out, sizeof out, NULL));
}

static void hex(const uint8_t digest[32], char text[65]) {
    /* Each call writes two digits and a terminator that the next call overwrites. The last one, at
       i = 31, fills positions 62 and 63 and ends the text at 64, hence the 65 bytes. */
    for (int i = 0; i < 32; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
}

static void test_sha256(void) {
    static const char* const kEmpty =
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    static const char* const kAbc =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    uint8_t digest[32];
    char text[65];
    /* NULL is allowed when the length is 0 and gives the digest of no bytes; the same pointer with
       length 1 is refused below. */
    CHECK_STATUS(OV_S_OK, ov_sha256_buffer(NULL, 0, digest));
    hex(digest, text);
    CHECK(strcmp(text, kEmpty) == 0);
    CHECK_STATUS(OV_S_OK, ov_sha256_buffer((const uint8_t*)"abc", 3, digest));
    hex(digest, text);
    CHECK(strcmp(text, kAbc) == 0);
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_sha256_buffer(NULL, 1, digest));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_sha256_buffer((const uint8_t*)"abc", 3, NULL));

    FILE* f = fopen("capi_digest.txt", "wb");
    CHECK(f != NULL);
    if (f != NULL) {
        /* fputs adds no newline, so the file holds the same three bytes as the buffer hashed above
           and must give the same digest. Closing it flushes them before the library opens the
           file. */
        fputs("abc", f);
        fclose(f);
    }
    /* digest still holds the right answer from the buffer call, so without clearing it a file call
       that wrote nothing would pass. */
    memset(digest, 0, sizeof digest);
    CHECK_STATUS(OV_S_OK, ov_sha256_file("capi_digest.txt", 0, digest));
    hex(digest, text);
    CHECK(strcmp(text, kAbc) == 0);
    /* Missing: the file, a folder on its way, or no name at all. */
    const char* const missing[] = {"capi_no_such_file.txt", "capi_no_such_folder/file.txt",
                                   "capi_digest.txt/inside", ""};
    /* The third name treats capi_digest.txt as a folder, so it relies on the plain file written
       above. An empty name counts as not found, but a NULL one is a bad parameter. */
    for (size_t i = 0; i < sizeof missing / sizeof missing[0]; ++i)
        CHECK_STATUS(OV_E_FILE_NOT_FOUND, ov_sha256_file(missing[i], 0, digest));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_sha256_file(NULL, 0, digest));

    /* The cache answers for a changed file until it is reset. */
    f = fopen("capi_digest.txt", "wb");
    CHECK(f != NULL);
    if (f != NULL) {
        fputs("changed", f);
        fclose(f);
    }
    CHECK_STATUS(OV_S_OK, ov_sha256_file("capi_digest.txt", 0, digest));
    hex(digest, text);
    /* The file has grown from 3 bytes to 7, yet the digest of the old content is expected: the
       cached answer does not depend on the file's present size. */
    CHECK(strcmp(text, kAbc) == 0);
    CHECK_STATUS(OV_S_OK, ov_sha256_reset());
    CHECK_STATUS(OV_S_OK, ov_sha256_file("capi_digest.txt", 0, digest));
    hex(digest, text);
    CHECK(strcmp(text, kAbc) != 0);
}

static void test_device_and_system(void) {
    /* The identifier is 40 lowercase hex digits plus a terminator. The reported length leaves the
       terminator out, so a 40-byte buffer is still too small and a caller must allocate len + 1. */
    char id[41];
    size_t len = 0;
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_device_id(NULL, 0, &len));
    CHECK(len == 40);
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_device_id(id, 40, &len));
    CHECK(len == 40);
    CHECK_STATUS(OV_S_OK, ov_device_id(id, sizeof id, &len));
    CHECK(len == 40 && strlen(id) == 40 && strspn(id, "0123456789abcdef") == 40);
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_device_id(id, sizeof id, NULL));

    ov_os_version_info info;
    /* The caller states its struct's size in struct_size, and one byte less than this version's
       struct is refused. */
    info.struct_size = sizeof info - 1;
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_os_version(&info));
    /* A later header's larger struct: this version's fields are filled, the rest untouched. */
    static union {
        ov_os_version_info info;
        unsigned char bytes[sizeof(ov_os_version_info) + 8];
    } later;
    /* The fill has to come before struct_size is set, as it covers that field too. Afterwards the
       last byte, which lies beyond the struct this version knows, must still be 0xEE. */
    memset(&later, 0xEE, sizeof later);
    later.info.struct_size = sizeof later;
    CHECK_STATUS(OV_S_OK, ov_os_version(&later.info));
    CHECK(later.info.struct_size == sizeof later && later.bytes[sizeof later - 1] == 0xEE);
    info.struct_size = sizeof info;
    CHECK_STATUS(OV_S_OK, ov_os_version(&info));
#if defined(_WIN32)
    char expected[64];
    snprintf(expected, sizeof expected, "%u.%u.%u", (unsigned)info.major_version,
             (unsigned)info.minor_version, (unsigned)info.build_number);
    /* The text must agree with the numeric fields; 10, 0 and 19045 would read "10.0.19045". */
    CHECK(info.platform == 3 && strcmp(info.platform_name, "WinNT") == 0);
    CHECK(info.major_version != 0 && strcmp(info.version_text, expected) == 0);
#else
    /* Off Windows the call still succeeds, so a caller learns that there is no version from these
       values and not from the status. */
    CHECK(info.platform == 0 && info.major_version == 0);
    CHECK(strcmp(info.platform_name, "Unknown") == 0 && strcmp(info.version_text, "Unknown") == 0);
#endif
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_os_version(NULL));
}

/* The server answers each request with its payload reversed, from its receiver thread. */
typedef struct server_side {
    atomic_int connected; /* first: the context of set_when_connected */
    /* ov_ipc_server_create fills this before the server is started, so server_message can answer
       through it. */
    ov_ipc_server* server;
} server_side;

static void OV_CALL server_message(void* context, const ov_ipc_message* message, int32_t identity,
                                   uint16_t peer_id) {
    (void)identity;
    server_side* s = (server_side*)context;
    if (message->type != OV_IPC_MSG_REQUEST) return;
    uint8_t reversed[256];
    /* The cap protects the local buffer: a payload beyond 256 bytes is answered with only its
       first 256 reversed. For "ping", n is 4 and reversed[0] is payload[3], which gives "gnip". */
    uint32_t n = message->payload_len < sizeof reversed ? message->payload_len : sizeof reversed;
    for (uint32_t i = 0; i < n; ++i) reversed[i] = message->payload[n - 1 - i];
    /* The response repeats the request's message_id, which ties it to the request being answered. */
    ov_ipc_message response = {OV_IPC_MSG_RESPONSE, message->message_id, 0, reversed, n};
    ov_ipc_server_send_response(s->server, &response, peer_id);
}

typedef struct client_side {
    atomic_int connected; /* first: the context of set_when_connected */
    atomic_int notified;
    atomic_int notify_mask;
} client_side;

static void OV_CALL client_message(void* context, const ov_ipc_message* message, int32_t identity,
                                   uint16_t peer_id) {
    (void)identity;
    (void)peer_id;
    client_side* c = (client_side*)context;
    if (message->type == OV_IPC_MSG_NOTIFICATION && message->payload_len == 2 &&
        memcmp(message->payload, "hi", 2) == 0) {
        /* The mask is stored before the flag, because the main thread reads the mask as soon as it
           sees notified set; the other order could show it the old 0. */
        atomic_store(&c->notify_mask, (int)message->notify_mask);
        atomic_store(&c->notified, 1);
    }
}

static void test_ipc(void) {
    enum { kServerIdentity = 41, kClientIdentity = 42 };
    server_side s;
    s.server = NULL;
    atomic_init(&s.connected, 0);
    client_side c;
    atomic_init(&c.connected, 0);
    atomic_init(&c.notified, 0);
    atomic_init(&c.notify_mask, 0);

    ov_ipc_callbacks server_callbacks = {0, set_when_connected, server_message, NULL, &s};
    /* A table without its size is refused. */
    CHECK_STATUS(OV_E_INVALID_PARAMETER,
                 ov_ipc_server_create(kServerIdentity, 0, &server_callbacks, &s.server));
    CHECK(s.server == NULL);
    server_callbacks.struct_size = sizeof server_callbacks;
    CHECK_STATUS(OV_S_OK, ov_ipc_server_create(kServerIdentity, 0, &server_callbacks, &s.server));
    if (s.server == NULL) return;
    uint16_t server_port = 0;
    /* The server was created with port 0, so the port it really got is asked for here; the second
       server and the client's connect both need it. */
    CHECK_STATUS(OV_S_OK, ov_ipc_server_port(s.server, &server_port));
    CHECK(server_port != 0);
    /* The same port again is taken. */
    ov_ipc_server* second = NULL;
    CHECK_STATUS(OV_E_PORT_IN_USE,
                 ov_ipc_server_create(kServerIdentity, server_port, &server_callbacks, &second));
    CHECK(second == NULL);

    const ov_ipc_peer_rule rules[] = {{kClientIdentity, 1}};
    /* A rule count no list has is refused before any rule is read. */
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_server_start(s.server, rules, SIZE_MAX, 0));
    /* One above the limit is the smallest count refused for its size. The array holds a single
       rule, and the server must remain startable after both refusals, as the next call shows. */
    CHECK_STATUS(OV_E_INVALID_PARAMETER,
                 ov_ipc_server_start(s.server, rules, OV_IPC_MAX_PEER_RULES + 1, 0));
    CHECK_STATUS(OV_S_OK, ov_ipc_server_start(s.server, rules, 1, 0));

    ov_ipc_callbacks client_callbacks = {sizeof(ov_ipc_callbacks) - 1, set_when_connected,
                                         client_message, NULL, &c};
    ov_ipc_client* client = NULL;
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_client_create(kClientIdentity, OV_IPC_PORT_DEFAULT,
                                                              &client_callbacks, &client));
    client_callbacks.struct_size = sizeof client_callbacks;
    CHECK_STATUS(OV_S_OK, ov_ipc_client_create(kClientIdentity, OV_IPC_PORT_DEFAULT,
                                               &client_callbacks, &client));
    if (client == NULL) {
        /* The server's callbacks point at s on this stack, so the server must be gone before the
           early return. */
        ov_ipc_server_destroy(s.server);
        return;
    }
    CHECK_STATUS(OV_S_OK, ov_ipc_client_connect(client, kServerIdentity, 1, 0, server_port));
    /* Connecting is reported by callbacks from library threads, so OV_S_OK above is not enough.
       Both ends are awaited, each for up to 12000 naps of 5 ms, about 60 s, since the server's
       peer list is checked further down. */
    CHECK(wait_for(&c.connected) && wait_for(&s.connected));
    int32_t up = 0;
    CHECK_STATUS(OV_S_OK, ov_ipc_client_is_connected(client, &up));
    CHECK(up == 1);

    /* A round trip. */
    const ov_ipc_message request = {OV_IPC_MSG_REQUEST, 7001, 0, (const uint8_t*)"ping", 4};
    uint8_t answer[16];
    size_t answer_len = 0;
    int32_t answer_type = 0;
    CHECK_STATUS(OV_S_OK, ov_ipc_client_request_and_wait(client, &request, 10, answer,
                                                         sizeof answer, &answer_len, &answer_type));
    CHECK(answer_len == 4 && memcmp(answer, "gnip", 4) == 0 && answer_type == OV_IPC_MSG_RESPONSE);
    /* A response larger than the buffer: its length, nothing written. */
    memset(answer, 0, sizeof answer);
    /* The capacity given is 2 although the buffer holds 16, so the 4-byte answer does not fit; the
       bytes were zeroed just before to reveal any partial copy. */
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_ipc_client_request_and_wait(client, &request, 10, answer,
                                                                       2, &answer_len, NULL));
    CHECK(answer_len == 4 && answer[0] == 0);

    /* The peer list, with its own short-buffer case. */
    ov_ipc_peer peers[4];
    size_t count = 0;
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_ipc_server_connected_peers(s.server, NULL, 0, &count));
    CHECK(count == 1);
    CHECK_STATUS(OV_S_OK, ov_ipc_server_connected_peers(s.server, peers, 4, &count));
    CHECK(count == 1 && peers[0].identity == kClientIdentity);

    /* A notification reaches the subscribed client. */
    const ov_ipc_message note = {OV_IPC_MSG_NOTIFICATION, 7002, 1, (const uint8_t*)"hi", 2};
    uint8_t sent = 0;
    CHECK_STATUS(OV_S_OK, ov_ipc_server_send_notification(s.server, &note, &sent));
    CHECK(sent == 1);
    CHECK(wait_for(&c.notified) && atomic_load(&c.notify_mask) == 1);

    /* A payload no datagram carries is refused before anything is read: each sender is given
     * a small buffer and a length far beyond it. The largest that fits goes through. */
    static uint8_t big[OV_IPC_MAX_PAYLOAD + 1];
    /* The first length is just past the limit. The second would wrap in a 32-bit sum, where
       0xFFFFFFFF + 1 is 0, and so slip past a check made after an addition. */
    const uint32_t too_long[] = {OV_IPC_MAX_PAYLOAD + 1, 0xFFFFFFFFu};
    for (size_t i = 0; i < sizeof too_long / sizeof too_long[0]; ++i) {
        const ov_ipc_message huge_request = {OV_IPC_MSG_REQUEST, 7010, 0, big, too_long[i]};
        const ov_ipc_message huge_note = {OV_IPC_MSG_NOTIFICATION, 7011, 1, answer, too_long[i]};
        const ov_ipc_message huge_response = {OV_IPC_MSG_RESPONSE, 7012, 0, answer, too_long[i]};
        CHECK_STATUS(OV_E_INVALID_PARAMETER,
                     ov_ipc_server_send_notification(s.server, &huge_note, &sent));
        CHECK_STATUS(OV_E_INVALID_PARAMETER,
                     ov_ipc_client_request_and_wait(client, &huge_request, 1, answer, sizeof answer,
                                                    &answer_len, NULL));
        CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_client_send_request(client, &huge_request));
        CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_client_send_response(client, &huge_response));
        /* The peer id comes from the list read above, so the peer is a real one and the refusal
           can only be for the length. */
        CHECK_STATUS(OV_E_INVALID_PARAMETER,
                     ov_ipc_server_send_request(s.server, &huge_request, peers[0].peer_id));
        CHECK_STATUS(OV_E_INVALID_PARAMETER,
                     ov_ipc_server_send_response(s.server, &huge_response, peers[0].peer_id));
    }
    const ov_ipc_message largest = {OV_IPC_MSG_NOTIFICATION, 7013, 1, big, OV_IPC_MAX_PAYLOAD};
    /* Together with the refusal of one byte more, this pins the limit from both sides.
       client_message ignores the notification, as it reacts only to the two bytes "hi". */
    CHECK_STATUS(OV_S_OK, ov_ipc_server_send_notification(s.server, &largest, &sent));

    /* Unusable messages and handles. */
    const ov_ipc_message no_payload = {OV_IPC_MSG_REQUEST, 7003, 0, NULL, 3};
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_client_send_request(client, &no_payload));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_client_send_request(client, NULL));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_ipc_server_stop(NULL));
    CHECK_STATUS(OV_E_INVALID_PARAMETER,
                 ov_ipc_client_request_and_wait(client, &request, 1, NULL, 4, &answer_len, NULL));

    CHECK_STATUS(OV_S_OK, ov_ipc_client_stop(client));
    /* Stopping does not free the handle: it can still be queried, and up must change from the 1
       read earlier to 0. */
    CHECK_STATUS(OV_S_OK, ov_ipc_client_is_connected(client, &up));
    CHECK(up == 0);
    CHECK_STATUS(OV_S_OK, ov_ipc_server_stop(s.server));
    /* The callbacks use s and c, which live on this stack, so both handles are destroyed before
       the function returns. */
    ov_ipc_client_destroy(client);
    ov_ipc_server_destroy(s.server);
    /* NULL is accepted by both destroy functions. */
    ov_ipc_client_destroy(NULL);
    ov_ipc_server_destroy(NULL);
}

static void test_runtime(void) {
    uint16_t port = 0;
    /* This holds only while no earlier test has left the runtime client running, which matters
       when the calls in main are reordered. */
    CHECK_STATUS(OV_E_INVALID_STATE, ov_runtime_stop()); /* not started yet */
    /* There is no explicit start: registering starts the client, which is why the first stop after
       it succeeds and a second one is refused. */
    CHECK_STATUS(OV_S_OK, ov_runtime_register(77, 40077));
    CHECK_STATUS(OV_S_OK, ov_runtime_find(77, &port));
    CHECK(port == 40077);
    CHECK_STATUS(OV_E_NOT_FOUND, ov_runtime_find(78, &port));
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_runtime_find(77, NULL));
    CHECK_STATUS(OV_S_OK, ov_runtime_stop());
    CHECK_STATUS(OV_E_INVALID_STATE, ov_runtime_stop());
    /* The next call starts the client again. */
    CHECK_STATUS(OV_S_OK, ov_runtime_find(77, &port));
    /* The registration made before the stop is still found, so it outlives the client that made
       it. */
    CHECK(port == 40077);
    CHECK_STATUS(OV_S_OK, ov_runtime_stop());
}

/* It counts calls, and wait_for needs only a nonzero value. At file scope it outlives the reader's
   thread. */
static atomic_int vpn_changes;

static void OV_CALL vpn_changed(void* context) {
    (void)context;
    atomic_fetch_add(&vpn_changes, 1);
}

static void test_vpnstate(void) {
    static uint8_t record[OV_VPN_STATE_SIZE];
    ov_vpn_writer* writer = NULL;
    ov_vpn_reader* reader = NULL;
    /* The writer comes first because creating it puts the initial record in place, which the
       reader's first read expects. */
    CHECK_STATUS(OV_S_OK, ov_vpn_writer_create(&writer));
    CHECK_STATUS(OV_S_OK, ov_vpn_reader_create(&reader));
    if (writer == NULL || reader == NULL) {
        /* One of the two may be NULL here; both are passed on so that whichever was created is
           released. */
        ov_vpn_reader_destroy(reader);
        ov_vpn_writer_destroy(writer);
        return;
    }
    size_t len = 0;
    CHECK_STATUS(OV_S_OK, ov_vpn_reader_read(reader, record, sizeof record, &len));
    CHECK(len == OV_VPN_STATE_SIZE);
    uint32_t first = 0;
    /* The value is copied in and out in the machine's own byte order, so the checks hold on either
       kind; memcpy also avoids assuming that the byte array is aligned for a uint32_t. */
    memcpy(&first, record, 4);
    CHECK(first == 1); /* the writer's initial record */

    CHECK_STATUS(OV_S_OK, ov_vpn_reader_observe(reader, vpn_changed, NULL));
    CHECK_STATUS(OV_E_ALREADY_REGISTERED, ov_vpn_reader_observe(reader, vpn_changed, NULL));
    first = 0x01020304u;
    memcpy(record, &first, 4);
    /* Marking the last byte as well as the first four shows on reading back that the record's far
       end travelled too, not just its start. */
    record[OV_VPN_STATE_SIZE - 1] = 0x5A;
    /* One publish right after the reader was made is told, even when the reader's thread was
     * not yet waiting for the pulse. */
    CHECK_STATUS(OV_S_OK, ov_vpn_writer_publish(writer, record, sizeof record));
    /* The loop in vpn_state_reader.cpp finds a write whose pulse it missed by the region's write
       count. It looks after 2 ms, then at doubling waits of up to 500 ms, well inside the 60 s
       that wait_for allows. */
    CHECK(wait_for(&vpn_changes));
    memset(record, 0, sizeof record);
    CHECK_STATUS(OV_S_OK, ov_vpn_reader_read(reader, record, sizeof record, &len));
    memcpy(&first, record, 4);
    CHECK(first == 0x01020304u && record[OV_VPN_STATE_SIZE - 1] == 0x5A);

    /* A short read still reports the full record size, whereas publishing takes no partial record:
       20 bytes are a bad parameter there. */
    CHECK_STATUS(OV_E_BUFFER_TOO_SMALL, ov_vpn_reader_read(reader, record, 20, &len));
    CHECK(len == OV_VPN_STATE_SIZE);
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_vpn_writer_publish(writer, record, 20));
    /* The reader goes first: ending it waits for its thread, which uses the shared region, and
       ending the writer removes that region. */
    ov_vpn_reader_destroy(reader);
    ov_vpn_writer_destroy(writer);
}

static atomic_int network_checked;

static void OV_CALL network_state(void* context, int32_t state) {
    (void)context;
    /* Either outcome counts, so the test does not depend on the machine having a network; other
       states are ignored. */
    if (state == OV_NETWORK_REACHABLE || state == OV_NETWORK_UNREACHABLE)
        atomic_store(&network_checked, 1);
}

static void test_netmon(void) {
    const ov_netmon_callbacks callbacks = {sizeof(ov_netmon_callbacks), NULL, network_state, NULL};
    ov_netmon_observer* observer = NULL;
    CHECK_STATUS(OV_S_OK, ov_netmon_observe(&callbacks, &observer));
    /* Starting runs one reachability check, whose outcome every observer is told. */
    CHECK(wait_for(&network_checked));
    /* The monitor is stopped while an observer is still registered, so the handle must remain
       valid for ov_netmon_unobserve afterwards. */
    CHECK_STATUS(OV_S_OK, ov_netmon_stop());
    CHECK_STATUS(OV_E_INVALID_STATE, ov_netmon_stop());
    ov_netmon_unobserve(observer);
    CHECK_STATUS(OV_E_INVALID_PARAMETER, ov_netmon_observe(NULL, &observer));
}

int main(void) {
    test_version_and_status();
    test_logger();
    test_lzs();
    test_sha256();
    test_device_and_system();
    test_ipc();
    test_runtime();
    test_vpnstate();
    test_netmon();
    return finish("capi_test");
}
