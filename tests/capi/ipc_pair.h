/* For the C test programs: an IPC server of identity `server_id` on a free port that accepts
 * `client_id`, and a client of that identity connecting to it. Each failure is one failed check
 * of the including program's check(); the caller waits for the connection its own way (with or
 * without a C runtime to sleep with). */
#ifndef OVRT_TESTS_CAPI_IPC_PAIR_H
#define OVRT_TESTS_CAPI_IPC_PAIR_H

#include <stddef.h>
#include <stdint.h>

#include "ovruntime/ovruntime.h"

static void open_ipc_pair(int32_t server_id, int32_t client_id,
                          const ov_ipc_callbacks* server_callbacks, ov_ipc_server** server,
                          ov_ipc_client** client) {
    const ov_ipc_callbacks none = {sizeof(ov_ipc_callbacks), NULL, NULL, NULL, NULL};
    const ov_ipc_peer_rule rules[] = {{client_id, 0}};
    uint16_t port = 0;
    check(ov_ipc_server_create(server_id, 0, server_callbacks, server) == OV_S_OK &&
              ov_ipc_server_port(*server, &port) == OV_S_OK &&
              ov_ipc_server_start(*server, rules, 1, 0) == OV_S_OK,
          "an IPC server");
    check(ov_ipc_client_create(client_id, OV_IPC_PORT_DEFAULT, &none, client) == OV_S_OK &&
              ov_ipc_client_connect(*client, server_id, -1, 0, port) == OV_S_OK,
          "an IPC client");
}

#endif
