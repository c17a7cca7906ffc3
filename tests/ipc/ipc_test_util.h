#pragma once
// Shared pieces of the IPC tests: a callback that records what it is told, a server callback
// that echoes, and a raw client's handshake; the raw socket and the datagram builders come from
// the test-support library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"
#include "support/datagram.h"
#include "support/ipc_recorder.h"
#include "support/udp_peer.h"
#include "support/waits.h"

namespace ipctest {

using namespace std::chrono_literals;
using namespace ov::ipc;
using ovtest::Bytes;
using ovtest::Datagram;
using ovtest::Header;
using ovtest::IdentRecord;
using ovtest::kLoopback;
using ovtest::Record;
using ovtest::WaitUntil;
using RawPeer = ovtest::UdpPeer;

using Event = ovtest::IpcEvent;

// The identity the tests' library clients take (the runtime client's).
inline constexpr auto kUser = static_cast<IPC_IDENTITY>(3);

// Records every callback; an optional hook runs inside OnMsgRecv (on the receiver thread).
class Recorder : public ovtest::IpcRecorder {
public:
    using Hook = std::function<void(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short)>;
    // Installs a hook that OnMsgRecv runs instead of recording.
    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(m_);
        hook_ = std::move(hook);
    }

    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(m_);
            hook = hook_;
        }
        if (hook) {
            hook(m, peer, peerId);
            return;
        }
        RecordMessage(m, peer, peerId);
    }

private:
    std::mutex m_;  // hook_
    Hook hook_;
};

// A connected raw client of `server`: sends the identification request, reads the ack and
// the answer and, as a client does, acknowledges an acceptance with its new identifier.
// Returns the assigned peer identifier (0 when refused).
inline std::uint16_t IdentifyRaw(const RawPeer& raw, unsigned short serverPort,
                                 std::uint32_t identity, std::uint32_t mask = 0xFFFFFFFF,
                                 bool acknowledge = true) {
    raw.SendTo(serverPort,
               Datagram(7, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, IdentRecord(0, identity, mask)));
    auto ack = raw.Recv();
    auto rsp = raw.Recv();
    if (!ack || !rsp) throw std::runtime_error("no identification answer");
    const ov::ipc::IPC_IDENTIFICATION_INFO r = Record(*rsp);
    if (r.identity == IPC_IDENTITY_NONE) return 0;
    if (acknowledge)
        raw.SendTo(serverPort, Datagram(Header(*rsp).seqNum, r.peerId, ov::ipc::eACK_MSG, 0, 0));
    return r.peerId;
}

// Whether the next datagram `peer` receives (within its usual wait) is of `type`.
inline ::testing::AssertionResult NextIsOfType(const RawPeer& peer, std::uint32_t type) {
    const auto d = peer.Recv();
    if (!d) return ::testing::AssertionFailure() << "no datagram arrived";
    const std::uint32_t got = Header(*d).msgType;
    if (got != type) return ::testing::AssertionFailure() << "a datagram of type " << got;
    return ::testing::AssertionSuccess();
}

// Whether the next datagram `peer` receives (within its usual wait) is `expected`, byte for byte.
inline ::testing::AssertionResult NextIs(const RawPeer& peer, const Bytes& expected) {
    const auto d = peer.Recv();
    if (!d) return ::testing::AssertionFailure() << "no datagram arrived";
    if (*d != expected) return ::testing::AssertionFailure() << "another datagram arrived";
    return ::testing::AssertionSuccess();
}

// A server callback that answers every request with a response of the same identifier and
// payload, from OnMsgRecv on the receiver thread.
class Echo : public IIPCCallback {
public:
    ~Echo() override = default;
    std::atomic<IIPCServer*> server{nullptr};
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<long> requests{0};

    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        (state == IPC_CONNECTED ? connected : disconnected) += 1;
    }
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        if (m.type != IPC_MSG_REQUEST || server == nullptr) return;
        ++requests;
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        r.payloadLen = m.payloadLen;
        r.payload = m.payload;  // borrowed for the call, handed back below
        server.load()->SendResponse(r, peerId);
        r.payload = nullptr;
    }
    void OnAckMsgRecv(unsigned int) override {}
};

// Whether the next state event of `events` (within its usual wait) says connected.
inline bool NextIsConnected(Recorder& events) {
    const auto e = events.Next(Event::State);
    return e && e->state == IPC_CONNECTED;
}

// Links `client` to the raw socket `server` playing a server of `identity`, which answers the
// identification with the peer identifier `assigned`; the client's acknowledgement of the
// answer is read. Whether the link came up.
inline bool LinkToRaw(CIPCClient& client, Recorder& events, const RawPeer& server,
                      IPC_IDENTITY identity, std::uint16_t assigned) {
    if (client.ConnectAsync(identity, -1, 0, server.port()) != OV_S_OK) return false;
    if (!server.Recv()) return false;  // the identification request
    server.SendTo(client.BoundPort(), Datagram(900, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                                               IdentRecord(assigned, identity, 0xFFFFFFFF)));
    return NextIsConnected(events) && server.Recv().has_value();
}

// A library server of `service` on a port the system chooses, with `ServerSide` its callback
// (which is told the server, when it has a member `server`), started for kUser; and a library
// client of kUser linked to it with `mask` and `clientKeepalive`. What fails on the way is
// reported where it happens, and the test goes on with what it has.
template <typename ServerSide = Echo>
struct Link {
    ServerSide serverSide;
    Recorder clientEvents;
    std::unique_ptr<CIPCServer> server;
    std::unique_ptr<CIPCClient> client;

    explicit Link(IPC_IDENTITY service, unsigned int serverKeepalive = 0,
                  unsigned int clientKeepalive = 0, int mask = -1) {
        OV_STATUSCODE status = OV_E_FAIL;
        server = std::make_unique<CIPCServer>(service, &serverSide, status, 0);
        EXPECT_EQ(status, OV_S_OK);
        if constexpr (requires { serverSide.server = server.get(); }) {
            serverSide.server = server.get();
        }
        EXPECT_EQ(server->Start({{kUser, true}}, serverKeepalive), OV_S_OK);
        client = std::make_unique<CIPCClient>(kUser, &clientEvents, status, 65535);
        EXPECT_EQ(status, OV_S_OK);
        EXPECT_EQ(client->ConnectAsync(service, mask, clientKeepalive, server->BoundPort()),
                  OV_S_OK);
        EXPECT_TRUE(NextIsConnected(clientEvents));
    }
};

// A library client of kUser on a port the system chooses, and the raw socket that plays its
// server.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        OV_STATUSCODE status = OV_E_FAIL;
        client = std::make_unique<CIPCClient>(kUser, &events, status, 65535);
        ASSERT_EQ(status, OV_S_OK);
        ASSERT_NE(client->BoundPort(), 0);
    }

    Recorder events;
    RawPeer raw;
    std::unique_ptr<CIPCClient> client;
};

// A library server of `identity` on a port the system chooses (`port`), not yet started, for
// raw sockets that play its clients.
class ServerFixture : public ::testing::Test {
protected:
    explicit ServerFixture(IPC_IDENTITY identity) : m_identity(identity) {}
    void SetUp() override {
        OV_STATUSCODE status = OV_E_FAIL;
        server = std::make_unique<CIPCServer>(m_identity, &events, status, 0);
        ASSERT_EQ(status, OV_S_OK);
        port = server->BoundPort();
        ASSERT_NE(port, 0);
    }

    Recorder events;
    std::unique_ptr<CIPCServer> server;
    unsigned short port = 0;

private:
    IPC_IDENTITY m_identity;
};

}  // namespace ipctest
