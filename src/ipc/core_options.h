#pragma once
// How the server's and the client's cores are made: what the public constructors take, and
// what the library's own users (the runtime service and client) set beyond it. The only way from
// outside src/ipc/ to a server or client with such options, or to what its core offers beyond
// the public owner, is ServerMaker and ClientMaker; nobody else sees a core.
#include <cstddef>
#include <cstdint>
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
    // A UDP socket already bound to 127.0.0.1 that a service manager passed to this process,
    // served on in place of binding `port` (the server owns it from then on); -1 for none.
    std::intptr_t passedSocket = -1;
};

struct ClientOptions {
    IPC_IDENTITY identity = IPC_IDENTITY_NONE;  // the client process's own identity
    IIPCCallback* callback = nullptr;           // not owned; null fails the construction
    unsigned short port = 0;                    // 0 or 65535: a port the system chooses
    // Offers a key for each link (see ClientCore::ConnectAsync); false makes the client a peer
    // of the plain wire, whose reserved fields stay zero, as the benchmark's reference.
    bool offerKey = true;
};

class ServerMaker {
public:
    // A server made with `options`; null when it cannot be allocated or did not start well
    // (`status` says why: OV_E_FAIL when no memory).
    static std::unique_ptr<CIPCServer> Make(const ServerOptions& options, OV_STATUSCODE& status);
    // Whether the client `peerId` of `server` still sends from the socket that identified (see
    // ServerCore::ConfirmPeerSocket); when not, that link has been ended.
    static bool ConfirmPeerSocket(CIPCServer& server, unsigned short peerId);
    // Hands `data` to the receive path of `server` as its receiver thread hands a datagram of
    // `length` bytes from 127.0.0.1:`senderPort`, on the calling thread (for fuzzers and tests
    // that drive the path without a socket). Nothing when the server did not start well.
    static void Receive(CIPCServer& server, const char* data, std::size_t length,
                        unsigned short senderPort);
};

class ClientMaker {
public:
    // A client made with `options`; null as for ServerMaker::Make.
    static std::unique_ptr<CIPCClient> Make(const ClientOptions& options, OV_STATUSCODE& status);
    // Whether what the link of `client` hands over comes from the socket that answered its
    // identification (see ClientCore::AnswersFromIdentifiedServer); no for a client that did not
    // start well.
    static bool AnswersFromIdentifiedServer(CIPCClient& client);
    // As ServerMaker::Receive, for the receive path of `client`.
    static void Receive(CIPCClient& client, const char* data, std::size_t length,
                        unsigned short senderPort);
};

}  // namespace ov::ipc
