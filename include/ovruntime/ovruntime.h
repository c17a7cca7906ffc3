/** @file
 * The library's C interface, for programs of any toolchain or language: C99, and clean as C++.
 * It needs none of the library's C++ headers, and nothing of C++ crosses it.
 *
 * Conventions, for every function below:
 *  - A function returns an int32_t status: OV_S_OK (0) on success, else one of the negative
 *    OV_E_* codes. No function throws, aborts, or keeps a pointer it was given past its return
 *    unless it says so.
 *  - Text is UTF-8, on Windows too (converted inside). Paths and names in are zero-terminated.
 *  - Output buffers come with their capacity. A text result is written with a terminating zero,
 *    and *len receives its length in bytes without that zero; a byte result has *len set to
 *    its length. When the capacity is too small nothing is written to the buffer, the result is
 *    OV_E_BUFFER_TOO_SMALL and *len receives what it would take (a text's length still without
 *    the zero: the capacity needed is *len + 1).
 *  - Handles are opaque: made by a _create function, released by its _destroy (null is
 *    accepted there and ignored). A handle is not used again after its _destroy.
 *  - A callback is a function pointer with the void* context given beside it; each family says
 *    on which thread its callbacks run and what they may call. A null function pointer means
 *    "not interested".
 *  - A null pointer where a value or a buffer is required gives OV_E_INVALID_PARAMETER.
 *  - A struct that may grow in a later version (ov_ipc_callbacks, ov_netmon_callbacks,
 *    ov_os_version_info) has `uint32_t struct_size` as its first field, which the caller sets to
 *    sizeof the struct it was built with. The library reads and writes only what that size
 *    covers; a size smaller than this version's gives OV_E_INVALID_PARAMETER. So a field added
 *    later breaks no program built before it.
 *
 * On Windows every function is __cdecl and exported undecorated by name from ovruntime.dll;
 * lib/ovruntime.lib is its import library for MSVC-compatible linkers, lib/libovruntime.dll.a
 * for MinGW's.
 */
#ifndef OVRUNTIME_OVRUNTIME_H
#define OVRUNTIME_OVRUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "ovruntime/status_codes.h"

#if defined(_WIN32)
#define OV_CALL __cdecl
/* The library exports through its .def file; programs linking the archives take the objects. */
#if defined(OVRT_BUILDING_LIBRARY) || defined(OVRT_STATIC)
#define OV_CAPI
#else
#define OV_CAPI __declspec(dllimport)
#endif
#else
#define OV_CALL
#define OV_CAPI __attribute__((visibility("default")))
#endif

/** @def OV_CALL
 * The calling convention of every function (__cdecl on Windows). */
/** @def OV_CAPI
 * Marks a function of the C interface as exported. */

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. Their numbers are the library's and never change (ovruntime/status_codes.h
 * lists them once). A C++ unit that also includes ovruntime/status.h (which names the same
 * codes) defines OV_C_NO_STATUS_CODES first and takes them from there. */
#ifndef OV_C_NO_STATUS_CODES
/** One code of ovruntime/status_codes.h as an enumerator. */
#define OV_C_STATUS_ENUMERATOR(name, number, text) name = (number),
enum { OV_STATUS_CODE_LIST(OV_C_STATUS_ENUMERATOR) };
#undef OV_C_STATUS_ENUMERATOR
#endif

/* ---- Version and status ------------------------------------------------------------------ */

/** The version of this header; the library's own is ov_version() and ov_version_number(). */
#define OV_VERSION_MAJOR 1 /**< major version of this header */
#define OV_VERSION_MINOR 0 /**< minor version of this header */
#define OV_VERSION_PATCH 0 /**< patch version of this header */
/** major * 10000 + minor * 100 + patch. */
#define OV_VERSION_NUMBER (OV_VERSION_MAJOR * 10000 + OV_VERSION_MINOR * 100 + OV_VERSION_PATCH)

/** The library's version ("1.2.3"), as linked at run time; a static string. */
OV_CAPI const char* OV_CALL ov_version(void);
/** The library's version as OV_VERSION_NUMBER counts it, as linked at run time: equal to
 * OV_VERSION_NUMBER when header and library match. */
OV_CAPI uint32_t OV_CALL ov_version_number(void);

/** The code's name ("OV_E_TIMEOUT"), a static string, never null: "OV_UNKNOWN_STATUS" for a
 * number that is no code. */
OV_CAPI const char* OV_CALL ov_status_name(int32_t code);
/** A sentence saying what the code means, a static string, never null (one saying that the
 * code is unknown for a number that is no code). */
OV_CAPI const char* OV_CALL ov_status_text(int32_t code);
/** The number of status codes. */
OV_CAPI uint32_t OV_CALL ov_status_count(void);
/** The code at `index` (0 to ov_status_count() - 1) and its name (a static string): how a
 * program takes every code's name and number from the library. OV_E_NOT_FOUND when index is
 * ov_status_count() or more; either pointer may be null. */
OV_CAPI int32_t OV_CALL ov_status_at(uint32_t index, int32_t* code, const char** name);

/* ---- Logger ------------------------------------------------------------------------------ */

enum { OV_LOG_INFO = 0, OV_LOG_WARNING = 1, OV_LOG_ERROR = 2 };

/** Installs the process-wide logger (the system log: the journal or syslog on Linux, the event
 * log on Windows) under `source_name`; until then every record is dropped. */
OV_CAPI int32_t OV_CALL ov_log_init(const char* source_name, uint16_t category, uint32_t event_id);
/** Writes one record; `function` (may be null) names where it comes from. A level that is none
 * of OV_LOG_* gives OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_log(int32_t level, const char* function, const char* message);

/* ---- LZS --------------------------------------------------------------------------------- */

/** The most bytes either direction takes in and gives out. */
#define OV_LZS_MAX_SIZE 4096u

/** One complete buffer per call, from an empty history. Compression takes at most
 * OV_LZS_MAX_SIZE (4096) bytes of input and its result is at most that long; a longer input
 * gives OV_E_FAIL. Decompression accepts exactly one complete stream whose result
 * is at most OV_LZS_MAX_SIZE bytes. Any thread, any time. */
OV_CAPI int32_t OV_CALL ov_lzs_compress(const uint8_t* in, size_t in_len, uint8_t* out,
                                        size_t out_cap, size_t* out_len);
/** Decompresses one complete stream; see ov_lzs_compress. */
OV_CAPI int32_t OV_CALL ov_lzs_decompress(const uint8_t* in, size_t in_len, uint8_t* out,
                                          size_t out_cap, size_t* out_len);

/* ---- SHA-256 ----------------------------------------------------------------------------- */

/** The raw digest of `len` bytes (data may be null when len is 0). */
OV_CAPI int32_t OV_CALL ov_sha256_buffer(const uint8_t* data, size_t len, uint8_t digest[32]);
/** The raw digest of a file's contents, through the process-wide cache: its key is the path as
 * spelled and `pid`, the process the digest is for (0: the general entry). A missing file, a
 * path in a missing folder and "" give OV_E_FILE_NOT_FOUND. The cache's rule: once a path has a
 * digest, the cache answers with it for as long as the entry stays, without looking at the
 * file again, so a file changed since keeps its old digest until ov_sha256_reset (or the
 * cache's own trimming) drops the entry. */
OV_CAPI int32_t OV_CALL ov_sha256_file(const char* path_utf8, uint32_t pid, uint8_t digest[32]);
/** Empties the process-wide digest cache: the next ov_sha256_file of each path reads the file.
 * Any thread, any time. */
OV_CAPI int32_t OV_CALL ov_sha256_reset(void);

/* ---- Device and system ------------------------------------------------------------------- */

/** The device identifier: 40 lowercase hex digits (a capacity of 41 always suffices). */
OV_CAPI int32_t OV_CALL ov_device_id(char* buf, size_t cap, size_t* len);

/** Which Windows release the process runs on; where there is none (Linux) the numbers are 0
 * and the texts "Unknown". The texts are UTF-8 and zero-terminated. */
typedef struct ov_os_version_info {
    uint32_t struct_size;    /**< sizeof(ov_os_version_info), set by the caller */
    uint32_t platform;       /**< 2 Windows 9x family, 3 NT family, 0 neither */
    uint32_t major_version;  /**< the release's major number */
    uint32_t minor_version;  /**< the release's minor number */
    uint32_t build_number;   /**< 0 when unknown */
    char platform_name[256]; /**< "Win9x", "WinNT" or "Unknown" */
    char version_text[1024]; /**< "major.minor.build" or "Unknown" */
    char edition_text[512];  /**< "OS name edition", "Unknown" or empty */
} ov_os_version_info;

/** Fills *info with the release the process runs on. */
OV_CAPI int32_t OV_CALL ov_os_version(ov_os_version_info* info);

/* ---- IPC --------------------------------------------------------------------------------- */
/* UDP datagrams between processes on 127.0.0.1. A server binds the port of its identity (or
 * one given) and accepts clients of the identities it allows; a client connects to one server.
 *
 * Callbacks run on the object's own receiver thread, one at a time, never on the caller's.
 * From a callback a program may send (request, response, notification), read the peer list
 * and call _stop through the same object. It may also _destroy that object: the call returns
 * at once, no callback of the object is made after it, and the receiver thread finishes the
 * teardown (the port is free again shortly after) once the callback has returned. A wait in
 * ov_ipc_client_request_and_wait on the client's own receiver thread fails at once with
 * OV_E_INVALID_STATE, as the response would be delivered by that very thread. The message
 * passed to on_message lives only for the call. */

enum { OV_IPC_MSG_REQUEST = 1, OV_IPC_MSG_RESPONSE = 2, OV_IPC_MSG_NOTIFICATION = 3 };
enum { OV_IPC_DISCONNECTED = 0, OV_IPC_CONNECTED = 2 };
/** Identities with a meaning of their own; 1, 2, 6, 7 and 8 serve on fixed ports 30500..30504,
 * any other value may be used with a port its creator gives. */
enum {
    OV_IPC_IDENTITY_RUNTIME_SERVICE = 2,
    OV_IPC_IDENTITY_RUNTIME_CLIENT = 3,
    OV_IPC_IDENTITY_NONE = 9
};
/** As a port to _create: the identity's own port (server) or one the system picks (client). */
#define OV_IPC_PORT_DEFAULT 65535u
/** The largest payload one message carries: a UDP datagram on IPv4 (65 507 bytes) less the
 * 24-byte header. A message with a longer payload_len is refused with OV_E_INVALID_PARAMETER
 * before anything of it is read. */
#define OV_IPC_MAX_PAYLOAD 65483u
/** The most peer rules ov_ipc_server_start takes; more give OV_E_INVALID_PARAMETER. */
#define OV_IPC_MAX_PEER_RULES 1024u

/** A message as the IPC functions take and give it (the payload is the caller's). */
typedef struct ov_ipc_message {
    int32_t type;           /**< OV_IPC_MSG_* */
    uint32_t message_id;    /**< the application's message identifier */
    uint32_t notify_mask;   /**< a notification's categories */
    const uint8_t* payload; /**< may be null when payload_len is 0 */
    uint32_t payload_len;   /**< bytes at payload */
} ov_ipc_message;

/** The events of an IPC server or client, called on its receiver thread one at a time. */
typedef struct ov_ipc_callbacks {
    uint32_t struct_size; /**< sizeof(ov_ipc_callbacks), set by the caller */
    /** The link to a peer became OV_IPC_CONNECTED or OV_IPC_DISCONNECTED. A server passes the
     * client's peer id, a client passes 0. */
    void(OV_CALL* on_peer_state)(void* context, int32_t peer_identity, uint16_t peer_id,
                                 int32_t state);
    /** A request, response or notification arrived. */
    void(OV_CALL* on_message)(void* context, const ov_ipc_message* message, int32_t peer_identity,
                              uint16_t peer_id);
    /** The peer acknowledged the datagram with this message id. */
    void(OV_CALL* on_ack)(void* context, uint32_t message_id);
    void* context; /**< passed to each callback */
} ov_ipc_callbacks;

/** A client identity a server accepts (ov_ipc_server_start). */
typedef struct ov_ipc_peer_rule {
    int32_t identity;   /**< a client identity the server accepts */
    int32_t allow_many; /**< nonzero: several clients of it may be connected at once */
} ov_ipc_peer_rule;

/** A connected client of a server. */
typedef struct ov_ipc_peer {
    int32_t identity; /**< its identity */
    uint16_t peer_id; /**< the server's identifier of the link */
} ov_ipc_peer;

typedef struct ov_ipc_server ov_ipc_server; /**< an IPC server (opaque) */
typedef struct ov_ipc_client ov_ipc_client; /**< an IPC client (opaque) */

/** `identity` is the creating process's own. The callbacks are copied; the context must stay
 * valid until _destroy returns. OV_E_PORT_IN_USE when the port is taken. */
OV_CAPI int32_t OV_CALL ov_ipc_server_create(int32_t identity, uint16_t port,
                                             const ov_ipc_callbacks* callbacks,
                                             ov_ipc_server** server);
/** The UDP port the server is bound to. */
OV_CAPI int32_t OV_CALL ov_ipc_server_port(const ov_ipc_server* server, uint16_t* port);
/** Starts accepting the clients the rules name; keepalive_seconds 0: no keepalive check. */
OV_CAPI int32_t OV_CALL ov_ipc_server_start(ov_ipc_server* server, const ov_ipc_peer_rule* rules,
                                            size_t rule_count, uint32_t keepalive_seconds);
/** Sends a request to the connected client peer_id. */
OV_CAPI int32_t OV_CALL ov_ipc_server_send_request(ov_ipc_server* server,
                                                   const ov_ipc_message* request, uint16_t peer_id);
/** Answers a request of the connected client peer_id. */
OV_CAPI int32_t OV_CALL ov_ipc_server_send_response(ov_ipc_server* server,
                                                    const ov_ipc_message* response,
                                                    uint16_t peer_id);
/** To every connected client whose subscription shares a bit with the message's notify_mask;
 * *sent_count (may be null) receives the number of datagrams sent, modulo 256. */
OV_CAPI int32_t OV_CALL ov_ipc_server_send_notification(ov_ipc_server* server,
                                                        const ov_ipc_message* notification,
                                                        uint8_t* sent_count);
/** The connected clients; *count receives their number (peers may be null when cap is 0). */
OV_CAPI int32_t OV_CALL ov_ipc_server_connected_peers(ov_ipc_server* server, ov_ipc_peer* peers,
                                                      size_t cap, size_t* count);
/** Resets the link to one client. */
OV_CAPI int32_t OV_CALL ov_ipc_server_disconnect_peer(ov_ipc_server* server, uint16_t peer_id);
/** Resets every connected client and forgets them; no callback is made. */
OV_CAPI int32_t OV_CALL ov_ipc_server_stop(ov_ipc_server* server);
/** Stops the receiver thread and frees the server. From another thread it waits for a callback
 * under way; from the server's own callback it returns at once (see the thread rules above). */
OV_CAPI void OV_CALL ov_ipc_server_destroy(ov_ipc_server* server);

/** `identity` is the creating process's own; port OV_IPC_PORT_DEFAULT lets the system pick. */
OV_CAPI int32_t OV_CALL ov_ipc_client_create(int32_t identity, uint16_t port,
                                             const ov_ipc_callbacks* callbacks,
                                             ov_ipc_client** client);
/** The UDP port the client is bound to. */
OV_CAPI int32_t OV_CALL ov_ipc_client_port(const ov_ipc_client* client, uint16_t* port);
/** Asks the server of `server_identity` (server_port 0: that identity's known port) to accept
 * the client and returns; the outcome arrives through on_peer_state. notify_mask -1 subscribes
 * to every category; keepalive_seconds 0 sends no heartbeats. */
OV_CAPI int32_t OV_CALL ov_ipc_client_connect(ov_ipc_client* client, int32_t server_identity,
                                              int32_t notify_mask, uint32_t keepalive_seconds,
                                              uint16_t server_port);
/** *connected receives 1 while the link is up, else 0. */
OV_CAPI int32_t OV_CALL ov_ipc_client_is_connected(ov_ipc_client* client, int32_t* connected);
/** Sends a request; its response arrives through on_message. */
OV_CAPI int32_t OV_CALL ov_ipc_client_send_request(ov_ipc_client* client,
                                                   const ov_ipc_message* request);
/** Sends the request and blocks until the response with its message id arrives, for at most
 * min(timeout_seconds, 300) seconds (OV_E_TIMEOUT). The response's payload goes to the buffer
 * (capacity cap, length *len); a response that does not fit is received all the same and is
 * gone: OV_E_BUFFER_TOO_SMALL with its length in *len. response_type (may be null) receives its
 * message type. One waiter per message id at a time. On the client's own receiver thread (from
 * one of its callbacks) it fails at once with OV_E_INVALID_STATE. */
OV_CAPI int32_t OV_CALL ov_ipc_client_request_and_wait(ov_ipc_client* client,
                                                       const ov_ipc_message* request,
                                                       uint32_t timeout_seconds, uint8_t* buf,
                                                       size_t cap, size_t* len,
                                                       int32_t* response_type);
/** Answers a request of the server. */
OV_CAPI int32_t OV_CALL ov_ipc_client_send_response(ov_ipc_client* client,
                                                    const ov_ipc_message* response);
/** Ends the link (a connected client sends a reset); no callback is made. */
OV_CAPI int32_t OV_CALL ov_ipc_client_stop(ov_ipc_client* client);
/** Stops the receiver thread and frees the client; from the owner's thread, never a callback. */
OV_CAPI void OV_CALL ov_ipc_client_destroy(ov_ipc_client* client);

/* ---- Runtime client ---------------------------------------------------------------------- */
/* Through the process-wide runtime client, which each call starts when it is not started and
 * whose connection to the runtime service it awaits for up to 5 seconds (OV_E_TIMEOUT; a
 * refused connection gives OV_E_FAIL). The service's port is OVRUNTIME_SERVICE_PORT's, else
 * 30501. Each blocks the caller for up to 5 seconds more for the service's answer. Any thread may
 * call them, also at once: the client's exchanges with the service take turns inside. */

/** Registers the context provider of kind `type` at 127.0.0.1:port. */
OV_CAPI int32_t OV_CALL ov_runtime_register(uint32_t type, uint16_t port);
/** The port of the provider of kind `type`; OV_E_NOT_FOUND when the service knows none. */
OV_CAPI int32_t OV_CALL ov_runtime_find(uint32_t type, uint16_t* port);
/** Ends the runtime client's link to the service; the next register or find starts it again.
 * A program calls it before it exits once it used the two above: the client's threads are not
 * to be left running into the process's end. OV_E_INVALID_STATE when neither was called, or
 * the client is stopped already. */
OV_CAPI int32_t OV_CALL ov_runtime_stop(void);

/* ---- VPN state --------------------------------------------------------------------------- */
/** A fixed record of OV_VPN_STATE_SIZE bytes in a named shared region, guarded by a named lock,
 * with changes announced through a named event. Its layout is the writer's; a change of its
 * first 20 bytes is what observers are told of. Objects are named under OVRUNTIME_NAMESPACE. */
#define OV_VPN_STATE_SIZE 159008u

typedef struct ov_vpn_reader ov_vpn_reader; /**< a reader of the shared VPN state (opaque) */
typedef struct ov_vpn_writer ov_vpn_writer; /**< the writer of the shared VPN state (opaque) */

/** Opens the region and starts the reader's thread, which follows the change event. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_create(ov_vpn_reader** reader);
/** A consistent copy of the record last read (cap at least OV_VPN_STATE_SIZE). */
OV_CAPI int32_t OV_CALL ov_vpn_reader_read(ov_vpn_reader* reader, uint8_t* buf, size_t cap,
                                           size_t* len);
/** Calls on_change(context) on the reader's thread after each change the writer announces; the
 * record has been read by then, so ov_vpn_reader_read from the callback gives the new one. A
 * write published at any time after ov_vpn_reader_create returns is read and told, also one
 * made before the reader's thread first waits. The callback may call ov_vpn_reader_destroy (the
 * thread then ends once the callback returns). One observer per reader: a second gives
 * OV_E_ALREADY_REGISTERED. */
OV_CAPI int32_t OV_CALL ov_vpn_reader_observe(ov_vpn_reader* reader,
                                              void(OV_CALL* on_change)(void* context),
                                              void* context);
/** Stops the thread and frees the reader. From another thread it waits for a callback under
 * way: no callback runs once it returns. */
OV_CAPI void OV_CALL ov_vpn_reader_destroy(ov_vpn_reader* reader);

/** Opens the region as its writer and resets it to the initial record. */
OV_CAPI int32_t OV_CALL ov_vpn_writer_create(ov_vpn_writer** writer);
/** Replaces the whole record (len must be OV_VPN_STATE_SIZE) under the region lock, then pulses
 * the change event. Every reader is told: one waiting at that moment through the pulse, any
 * other at its next look at the region's write count, which each write advances. */
OV_CAPI int32_t OV_CALL ov_vpn_writer_publish(ov_vpn_writer* writer, const uint8_t* state,
                                              size_t len);
/** Frees the writer; the region goes once its last user has closed it. */
OV_CAPI void OV_CALL ov_vpn_writer_destroy(ov_vpn_writer* writer);

/* ---- Network monitor --------------------------------------------------------------------- */
/* The process-wide monitor of the machine's usable network interfaces and of reachability. */

enum { OV_NETIF_REMOVED = 1, OV_NETIF_ADDED = 2 };
enum { OV_NETWORK_UNREACHABLE = 0, OV_NETWORK_REACHABLE = 1, OV_NETWORK_NONE = 2 };

/** The network monitor's events (ov_netmon_observe). */
typedef struct ov_netmon_callbacks {
    uint32_t struct_size; /**< sizeof(ov_netmon_callbacks), set by the caller */
    /** Once per reported interface change (OV_NETIF_*), on the monitor's notification thread. */
    void(OV_CALL* on_interface_change)(void* context, int32_t change);
    /** Once per finished reachability check (OV_NETWORK_*), on the check thread. */
    void(OV_CALL* on_network_state)(void* context, int32_t state);
    void* context; /**< passed to each callback */
} ov_netmon_callbacks;

typedef struct ov_netmon_observer ov_netmon_observer; /**< a registration (opaque) */

/** Registers the callbacks (copied; the context stays valid until ov_netmon_unobserve returns)
 * and starts the monitor when it is not running: ov_netmon_register, then ov_netmon_start. When
 * the start fails the registration is undone and its code returned. */
OV_CAPI int32_t OV_CALL ov_netmon_observe(const ov_netmon_callbacks* callbacks,
                                          ov_netmon_observer** observer);
/** Registers the callbacks as ov_netmon_observe does, without starting the monitor: they are
 * called once it runs (ov_netmon_start). The same context may be registered more than once;
 * each registration is called on its own. */
OV_CAPI int32_t OV_CALL ov_netmon_register(const ov_netmon_callbacks* callbacks,
                                           ov_netmon_observer** observer);
/** Deregisters and frees the observer: once it returns no callback of it runs or starts. A
 * callback of it under way on another thread is waited for (so it must not be called while
 * holding what that callback waits for); called from one of its own callbacks, it returns at
 * once and the observer is freed as that callback returns. */
OV_CAPI void OV_CALL ov_netmon_unobserve(ov_netmon_observer* observer);
/** Starts the monitor, registered observers or none: it subscribes to the system's interface
 * and address changes, takes the first snapshot of the usable interfaces and starts a
 * reachability check, whose result each observer's on_network_state receives once (probing
 * once a second, up to five times, the host named by OVRUNTIME_PROBE_HOST or the built-in
 * one). Each later change that adds a usable interface starts a check again.
 * OV_E_ALREADY_STARTED when it runs; OV_E_PARTIAL_FAILURE when only one of the two
 * subscriptions could be made (the monitor then runs with the other), the first failure's code
 * when neither could. */
OV_CAPI int32_t OV_CALL ov_netmon_start(void);
/** Stops the monitor and cancels a check under way: no callback of any observer is made until
 * the next start (ov_netmon_start, ov_netmon_observe); registrations stay. A callback may call
 * it; it then returns without waiting for that callback. OV_E_INVALID_STATE when it was not
 * running. */
OV_CAPI int32_t OV_CALL ov_netmon_stop(void);

#ifdef __cplusplus
}
#endif

/* The rest of the interface, one header per family; each also stands alone. */
#include "ovruntime/c/device.h"
#include "ovruntime/c/hash.h"
#include "ovruntime/c/ipc.h"
#include "ovruntime/c/logger.h"
#include "ovruntime/c/openssl.h"
#include "ovruntime/c/os_version.h"
#include "ovruntime/c/provider_service.h"
#include "ovruntime/c/runtime.h"
#include "ovruntime/c/strings.h"
#include "ovruntime/c/utils.h"
#include "ovruntime/c/version.h"
#include "ovruntime/c/vpnstate.h"

#endif /* OVRUNTIME_OVRUNTIME_H */
