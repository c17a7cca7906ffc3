#pragma once
// The process-wide table of the UDP port of each serving identity.
#include "ovruntime/ipc.h"

namespace ov::ipc {

// The port recorded for `identity`; 0 when it has none.
unsigned short LookupIdentityPort(IPC_IDENTITY identity);
// Records `port` for `identity`, replacing what was there.
void StoreIdentityPort(IPC_IDENTITY identity, unsigned short port);

}  // namespace ov::ipc
