// The owner re-checks of a link without keys, through the owner lookup's seam: the server's gate
// and the client's check are handed the owners a test names, since Wine tells none (and so the
// same cases run on both systems). The sockets are real; only who owns them is told. After a
// raw client or server of the plain wire is linked, the test says that another socket (of the
// same user or of another one) now holds its address, as when it died and was replaced.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

#include "ipc/core_options.h"
#include "ipc/peer_gate.h"
#include "ipc/server_owner_check.h"
#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kClientIdentity = static_cast<IPC_IDENTITY>(3);
constexpr auto kServerIdentity = static_cast<IPC_IDENTITY>(42);

// The owner the seam tells for every socket, as the test sets it; nullopt: "cannot tell".
class ToldOwner {
public:
    void Set(std::optional<ov::platform::SocketOwner> owner) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_owner = std::move(owner);
    }
    ov::ipc::PeerGate::Lookup Lookup() {
        return [this](const ov::platform::UdpAddress&, const ov::platform::UdpAddress&, bool,
                      ov::platform::SocketOwner& out) -> std::error_code {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_owner) return ov::platform::errc::cannot_tell;
            out = *m_owner;
            return {};
        };
    }

private:
    std::mutex m_mutex;
    std::optional<ov::platform::SocketOwner> m_owner;
};

ov::platform::SocketOwner Owner(const char* user, std::uint64_t socket, bool privileged = false) {
    ov::platform::SocketOwner o;
    o.user = user;
    o.name = user;
    o.socket = socket;
    o.privileged = privileged;
    return o;
}

struct Case {
    const char* what;
    std::optional<ov::platform::SocketOwner> first, then;
    bool sameLink;         // the re-check finds the socket that identified
    bool identifiesAgain;  // the server: a second identification from the address is accepted
};

}  // namespace

// The server, whose gate lets in user "alice" only.
TEST(PeerSocket, TheServerActsOnlyForTheSocketThatIdentified) {
    const Case cases[] = {
        {"the same socket", Owner("alice", 11), Owner("alice", 11), true, true},
        {"another socket of the same user", Owner("alice", 11), Owner("alice", 12), false, true},
        {"another user's socket", Owner("alice", 11), Owner("mallory", 12), false, false},
        {"a system that tells no owner", std::nullopt, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToldOwner told;
        told.Set(c.first);
        ov::ipc::PeerPolicy policy;
        policy.anyone = false;
        policy.users = {"alice"};
        Recorder events;
        OV_STATUSCODE status = OV_E_FAIL;
        std::unique_ptr<CIPCServer> server = ov::ipc::ServerMaker::Make(
            ov::ipc::ServerOptions{kServerIdentity, &events, 0,
                                   std::make_shared<ov::ipc::PeerGate>(policy, 16, told.Lookup()),
                                   -1},
            status);
        ASSERT_TRUE(server);
        ASSERT_EQ(server->Start({{kClientIdentity, true}}, 0), OV_S_OK);
        RawPeer raw;
        const std::uint16_t id = IdentifyRaw(raw, server->BoundPort(), kClientIdentity);
        ASSERT_NE(id, 0);
        ASSERT_TRUE(events.Next(Event::State));
        ASSERT_TRUE(events.Next(Event::Ack));  // its acknowledgement of the answer has arrived

        told.Set(c.then);
        EXPECT_EQ(ov::ipc::ServerMaker::ConfirmPeerSocket(*server, id), c.sameLink);
        if (!c.sameLink) {
            const auto gone = events.Next(Event::State);
            ASSERT_TRUE(gone);
            EXPECT_EQ(gone->state, IPC_DISCONNECTED);
            EXPECT_TRUE(NextIsOfType(raw, ov::ipc::eRST_MSG));
        }
        // The address identifies again: judged by the socket's owner, whatever it held.
        const std::uint16_t again = IdentifyRaw(raw, server->BoundPort(), kClientIdentity);
        EXPECT_EQ(again != 0, c.identifiesAgain);
        if (c.sameLink) {
            EXPECT_EQ(again, id);  // the same socket keeps its identifier
        }
        std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
        server->GetConnectedPeers(peers);
        EXPECT_EQ(peers.size(), c.identifiesAgain ? 1U : 0U);
    }
}

// The client, linked to a raw server that repeats the offered key (it knows none).
TEST(PeerSocket, TheClientTakesAnswersOnlyFromTheSocketThatAnsweredItsIdentification) {
    const Case cases[] = {
        {"the same socket", Owner("root", 1, true), Owner("root", 1, true), true, true},
        {"another socket of the same user", Owner("root", 1, true), Owner("root", 2, true), false,
         true},
        {"another user's socket", Owner("root", 1, true), Owner("mallory", 2), false, true},
        {"a system that tells no owner", std::nullopt, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToldOwner told;
        told.Set(c.first);
        ov::ipc::SetServerOwnerLookupForTesting(told.Lookup());
        Recorder events;
        OV_STATUSCODE status = OV_E_FAIL;
        CIPCClient client(kClientIdentity, &events, status, 0);
        ASSERT_EQ(status, OV_S_OK);
        RawPeer raw;
        ASSERT_EQ(client.ConnectAsync(kServerIdentity, -1, 0, raw.port()), OV_S_OK);
        const auto req = raw.Recv();
        ASSERT_TRUE(req);
        const ov::ipc::IPC_IDENTIFICATION_INFO offered = Record(*req);
        raw.SendTo(client.BoundPort(),
                   Datagram(900, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                            IdentRecord(0x77, kServerIdentity, 0xFFFFFFFF, offered.reserved)));
        const auto up = events.Next(Event::State);
        ASSERT_TRUE(up && up->state == IPC_CONNECTED);
        EXPECT_TRUE(ov::ipc::ClientMaker::AnswersFromIdentifiedServer(client));
        told.Set(c.then);
        EXPECT_EQ(ov::ipc::ClientMaker::AnswersFromIdentifiedServer(client), c.sameLink);
        ov::ipc::SetServerOwnerLookupForTesting(nullptr);
    }
}
