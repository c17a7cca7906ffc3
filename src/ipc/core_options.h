#pragma once
// How the server's and the client's cores are made: what the public constructors take, and
// what the library's own users (the runtime service) set beyond it. The only way from outside
// src/ipc/ to a server with such options is ServerMaker; nobody else sees a core.
#include <cstddef>
#include <memory>

#include "ovruntime/ipc.h"

namespace ov::ipc {

class PeerGate;

// The most peers on trial at once. Beyond it the oldest trial ends, so that a flood of
// identification requests from many sockets never refuses a newcomer, whose acknowledgement
// comes back within a round trip. A trial never ends by time alone: a client may take as long
// as it likes to acknowledge (its connection callback runs first), and with keepalive 0 a
// silent peer stays until reset or Stop.
inline constexpr std::size_t kMaxOnTrial = 1024;

struct ServerOptions {
    IPC_IDENTITY identity = IPC_IDENTITY_NONE;  // the serving process's own identity
    IIPCCallback* callback = nullptr;           // not owned; null fails the construction
    unsigned short port = 0;                    // 65535: the port of `identity`
    // Checks every identification (who owns the client's socket, and how many peers that user
    // holds); null lets anyone identify.
    std::shared_ptr<PeerGate> peerGate;
};

struct ClientOptions {
    IPC_IDENTITY identity = IPC_IDENTITY_NONE;  // the client process's own identity
    IIPCCallback* callback = nullptr;           // not owned; null fails the construction
    unsigned short port = 0;                    // 0 or 65535: a port the system chooses
};

class ServerMaker {
public:
    // A server made with `options`; null when it cannot be allocated or did not start well
    // (`status` says why: OV_E_FAIL when no memory).
    static std::unique_ptr<CIPCServer> Make(const ServerOptions& options, OV_STATUSCODE& status);
};

}  // namespace ov::ipc
