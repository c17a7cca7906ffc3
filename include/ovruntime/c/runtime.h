/** @file
 * The runtime client as the C++ interface has it (beside ov_runtime_register, _find and _stop
 * of ovruntime.h, which wait for the connection themselves), and the runtime service. */
#ifndef OVRUNTIME_C_RUNTIME_H
#define OVRUNTIME_C_RUNTIME_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Runtime client ---------------------------------------------------------------------- */
/* The process-wide runtime client, one object for the C and the C++ interface. Any thread. */

/** The client's state: started (it may send), stopped, or between the two (starting or
 * stopping). */
enum { OV_RUNTIME_STARTING = 0, OV_RUNTIME_STARTED = 1, OV_RUNTIME_STOPPED = 3 };

/** Reaches the process-wide runtime client and starts it when it is stopped, as
 * OrvantaRuntime::GetInstance does (a start that fails is logged). The _client_ functions below
 * act on the client once this was called; before, they give OV_E_INVALID_STATE. */
OV_CAPI int32_t OV_CALL ov_runtime_client_get(void);
/** Starts the client: OV_E_PENDING once the connection is requested, the outcome comes later. */
OV_CAPI int32_t OV_CALL ov_runtime_client_start(void);
/** Stops the client's link to the service. */
OV_CAPI int32_t OV_CALL ov_runtime_client_stop(void);
/** *state receives one of OV_RUNTIME_* (OV_RUNTIME_STOPPED before ov_runtime_client_get). */
OV_CAPI int32_t OV_CALL ov_runtime_client_state(int32_t* state);
/** Registers the provider of kind `type` at `port` (any 32-bit value, carried unchanged),
 * without waiting for a connection: OV_E_INVALID_STATE while the client is not started. Blocks
 * up to 5 seconds for the answer; calls must not overlap one another. */
OV_CAPI int32_t OV_CALL ov_runtime_client_register(uint32_t type, uint32_t port);
/** The port the service answers for kind `type` (any 32-bit value; 0xFFFFFFFF for a kind it
 * does not know), without waiting for a connection, as ov_runtime_client_register. */
OV_CAPI int32_t OV_CALL ov_runtime_client_find(uint32_t type, uint32_t* port);

/* ---- Runtime service --------------------------------------------------------------------- */
/* The IPC server of identity 2 that keeps the directory of context providers. */

typedef struct ov_runtime_service ov_runtime_service; /**< a runtime service (opaque) */

/** One line of text per event (client connected or gone, registration, lookup), on the
 * service's receiver thread; the line lives only for the call. */
typedef void(OV_CALL* ov_runtime_service_event)(void* context, const char* line);

/** One entry of the runtime service's directory: a provider type and its port. */
typedef struct ov_runtime_directory_entry {
    uint32_t type; /**< the provider type */
    uint32_t port; /**< the port registered for it */
} ov_runtime_directory_entry;

/** Binds 127.0.0.1:port (OV_IPC_PORT_DEFAULT: 30501) and starts serving; on_event may be null.
 * OV_E_PORT_IN_USE when the port is taken. The context stays valid until _destroy returns. */
OV_CAPI int32_t OV_CALL ov_runtime_service_create(uint16_t port, uint32_t keepalive_seconds,
                                                  ov_runtime_service_event on_event, void* context,
                                                  ov_runtime_service** service);
/** Resets every client and stops answering; the directory is emptied. */
OV_CAPI int32_t OV_CALL ov_runtime_service_stop(ov_runtime_service* service);
/** *port receives the bound port. */
OV_CAPI int32_t OV_CALL ov_runtime_service_port(const ov_runtime_service* service, uint16_t* port);
/** *count receives the number of connected clients. */
OV_CAPI int32_t OV_CALL ov_runtime_service_clients(const ov_runtime_service* service,
                                                   size_t* count);
/** The directory, ordered by type; *count receives its size (entries may be null when cap is
 * 0; a short capacity gives OV_E_BUFFER_TOO_SMALL). */
OV_CAPI int32_t OV_CALL ov_runtime_service_directory(const ov_runtime_service* service,
                                                     ov_runtime_directory_entry* entries,
                                                     size_t cap, size_t* count);
/** Stops and frees the service; from the owner's thread, never from its event callback. */
OV_CAPI void OV_CALL ov_runtime_service_destroy(ov_runtime_service* service);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_RUNTIME_H */
