/** @file
 * IPC beyond the server and client functions of ovruntime.h: the process-wide identity table,
 * and a request's whole response. */
#ifndef OVRUNTIME_C_IPC_H
#define OVRUNTIME_C_IPC_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** *port receives the port the process-wide identity table holds for `identity` (0 when it has
 * none): the fixed ports of the serving identities, or what a _create or _connect of this
 * process last recorded. Any thread. */
OV_CAPI int32_t OV_CALL ov_ipc_identity_port(int32_t identity, uint16_t* port);

/** As ov_ipc_client_request_and_wait, giving the whole response: *response receives its type,
 * message id and notify mask, and its payload in `buf` (payload points to buf, payload_len is
 * its length; a payload that does not fit gives OV_E_BUFFER_TOO_SMALL with its length in
 * payload_len, and is gone). A capacity of 65483 bytes, the most one datagram carries, always
 * suffices. From any thread but the client's callbacks. */
OV_CAPI int32_t OV_CALL ov_ipc_client_request_and_wait_message(ov_ipc_client* client,
                                                               const ov_ipc_message* request,
                                                               uint32_t timeout_seconds,
                                                               uint8_t* buf, size_t cap,
                                                               ov_ipc_message* response);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_IPC_H */
