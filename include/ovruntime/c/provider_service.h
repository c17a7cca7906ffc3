/** @file
 * The context provider service base: an IPC server for a fixed set of peer modules that moves
 * to another port when its own is taken. Its events reach the callbacks as a server's do
 * (ov_ipc_callbacks, on the server's receiver thread, one at a time); by the product's rule a
 * request with message id 2000 starts the service's work and one with id 2001 (or a peer's
 * going) ends a peer's. It does not register with the runtime service. */
#ifndef OVRUNTIME_C_PROVIDER_SERVICE_H
#define OVRUNTIME_C_PROVIDER_SERVICE_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A context provider service (opaque). */
typedef struct ov_provider_service ov_provider_service;

/** Binds `port`, then port+5, +15, +30 and +50 while the port is in use (never beyond 65534),
 * and starts serving the `peer_count` identities of `peers` (one client of each at a time).
 * A port above 65535 gives OV_E_INVALID_PARAMETER. `type` is the kind of provider served. The
 * callbacks are copied; their context stays valid until _destroy returns. */
OV_CAPI int32_t OV_CALL ov_provider_service_create(int32_t identity, uint32_t type,
                                                   const int32_t* peers, size_t peer_count,
                                                   uint32_t port, uint32_t keepalive_seconds,
                                                   const ov_ipc_callbacks* callbacks,
                                                   ov_provider_service** service);
/** *connected receives 1 while any peer is connected, else 0 (also once the server is gone). */
OV_CAPI int32_t OV_CALL ov_provider_service_peers_connected(const ov_provider_service* service,
                                                            int32_t* connected);
/** *port receives the port the server was bound to (0 once it is gone). */
OV_CAPI int32_t OV_CALL ov_provider_service_port(const ov_provider_service* service,
                                                 uint32_t* port);
/** *server receives the service's server, for sending to peers with the ov_ipc_server_*
 * functions; it stays the service's (ov_ipc_server_destroy ignores it) and acts on nothing once
 * the service stopped (OV_E_INVALID_STATE). OV_E_INVALID_STATE when there is none. */
OV_CAPI int32_t OV_CALL ov_provider_service_server(ov_provider_service* service,
                                                   ov_ipc_server** server);
/** Stops and releases the server: OV_S_OK, OV_E_PARTIAL_FAILURE when its stop failed (it is
 * released all the same), OV_E_INVALID_STATE when there is none. Never from a callback. */
OV_CAPI int32_t OV_CALL ov_provider_service_stop(ov_provider_service* service);
/** Stops the server and frees the service; from the owner's thread, never from a callback. */
OV_CAPI void OV_CALL ov_provider_service_destroy(ov_provider_service* service);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_PROVIDER_SERVICE_H */
