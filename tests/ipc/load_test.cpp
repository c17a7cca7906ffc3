// Correctness under load (no timing asserted): many waiters at once, and a flood of hostile
// datagrams while real clients keep working.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ipc/core_options.h"
#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(61);

Bytes Tag(unsigned int client, unsigned int id) {
    Bytes b(8);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(client >> (8 * i));
        b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(id >> (8 * i));
    }
    return b;
}

struct Fleet {
    Echo echo;
    std::unique_ptr<CIPCServer> server;
    std::vector<std::unique_ptr<Recorder>> events;
    std::vector<std::unique_ptr<CIPCClient>> clients;

    explicit Fleet(int count) {
        OV_STATUSCODE status = OV_E_FAIL;
        server = std::make_unique<CIPCServer>(kService, &echo, status, 0);
        EXPECT_EQ(status, OV_S_OK);
        echo.server = server.get();
        EXPECT_EQ(server->Start({{kUser, true}}, 0), OV_S_OK);
        for (int i = 0; i < count; ++i) {
            events.push_back(std::make_unique<Recorder>());
            clients.push_back(
                std::make_unique<CIPCClient>(kUser, events.back().get(), status, 65535));
            EXPECT_EQ(status, OV_S_OK);
            EXPECT_EQ(clients.back()->ConnectAsync(kService, -1, 0, server->BoundPort()), OV_S_OK);
            auto e = events.back()->Next(Event::State);
            EXPECT_TRUE(e && e->state == IPC_CONNECTED);
        }
    }

    // `threads` threads per client, each sending `perThread` waited requests with distinct
    // identifiers; returns the number of responses that did not match their request.
    long Run(int threads, int perThread, std::atomic<bool>* stop = nullptr) {
        std::atomic<long> wrong{0};
        std::vector<std::thread> pool;
        for (std::size_t c = 0; c < clients.size(); ++c) {
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, c, t] {
                    for (int i = 0; i < perThread || (stop != nullptr && !*stop); ++i) {
                        const auto id = static_cast<unsigned int>(t * 1000000 + i);
                        const Bytes tag = Tag(static_cast<unsigned int>(c), id);
                        IPC_MESSAGE rsp;
                        const OV_STATUSCODE s = clients[c]->SendRequestAndWait(
                            MakeMessage(IPC_MSG_REQUEST, id, tag), rsp, 10);
                        if (s != OV_S_OK || rsp.messageId != id || rsp.payloadLen != 8 ||
                            Bytes(rsp.payload, rsp.payload + 8) != tag)
                            ++wrong;
                    }
                });
            }
        }
        for (auto& th : pool) th.join();
        return wrong;
    }
};

}  // namespace

TEST(IpcLoad, SixteenClientsThousandRequestsEachAllMatched) {
    Fleet fleet(16);
    EXPECT_EQ(fleet.Run(4, 250), 0);
    EXPECT_EQ(fleet.echo.requests, 16 * 1000);
    for (auto& e : fleet.events) EXPECT_EQ(e->Count(Event::Msg), 0U);  // nothing unmatched
}

TEST(IpcLoad, FloodOfMalformedDatagramsLosesNothing) {
    Fleet fleet(4);
    const unsigned short port = fleet.server->BoundPort();
    std::list<std::pair<IPC_IDENTITY, unsigned short>> realPeers;
    fleet.server->GetConnectedPeers(realPeers);
    ASSERT_EQ(realPeers.size(), 4U);

    std::atomic<bool> done{false};
    long wrong = 0;
    std::thread workers([&] { wrong = fleet.Run(1, 100, &done); });

    // The flooder identifies itself so that it can pace the flood: after each burst a
    // heartbeat of its own must come back, so the server's socket never overflows.
    RawPeer flood;
    const std::uint16_t floodId = IdentifyRaw(flood, port, kUser);
    ASSERT_NE(floodId, 0);
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    const int kTotal = 100000;
    const int kBurst = 64;
    int sent = 0;
    while (sent < kTotal) {
        for (int i = 0; i < kBurst && sent < kTotal; ++i, ++sent) {
            Bytes d;
            switch (sent % 6) {
                case 0: {  // random bytes, random length
                    d.resize(rng() % 80);
                    for (auto& b : d) b = byte();
                    break;
                }
                case 1: {  // shorter than a header
                    d.resize(rng() % 24);
                    for (auto& b : d) b = byte();
                    break;
                }
                case 2: {  // declares more payload than it carries
                    d = Datagram(1, floodId, ov::ipc::eREQ_MSG, 0, 1, {1, 2, 3});
                    d[20] = byte() | 0x10;
                    d[23] = byte();
                    break;
                }
                case 3:  // identification record of the wrong length
                    d = Datagram(1, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, Bytes(rng() % 12, 3));
                    break;
                case 4: {  // forged identifiers of the real clients
                    const auto& victim = *std::next(realPeers.begin(), sent % 4);
                    const std::uint32_t type = rng() % 10;
                    d = Datagram(1, victim.second,
                                 type == ov::ipc::eIDENTIFICATION_REQ
                                     ? std::uint32_t{ov::ipc::eRST_MSG}
                                     : type,
                                 0, 7, {1});
                    break;
                }
                default:  // unknown identifiers, every type
                    d = Datagram(1, static_cast<std::uint16_t>(rng() | 0x8000), rng() % 12, 0, 0);
                    break;
            }
            flood.SendTo(port, d);
        }
        flood.SendTo(port, Datagram(static_cast<std::uint16_t>(sent), floodId,
                                    ov::ipc::eHEARTBEAT_MSG, 0, 0xF00D));
        bool paced = false;
        while (auto reply = flood.Recv(3000ms)) {
            if (reply->size() >= 24 && Header(*reply).msgType == ov::ipc::eHEARTBEAT_ACK &&
                Header(*reply).msgId == 0xF00D) {
                paced = true;
                break;
            }
        }
        ASSERT_TRUE(paced) << "server stopped answering after " << sent << " datagrams";
    }
    done = true;
    workers.join();
    EXPECT_EQ(wrong, 0);
    // The real clients are all still there and still served.
    std::list<std::pair<IPC_IDENTITY, unsigned short>> after;
    fleet.server->GetConnectedPeers(after);
    for (const auto& p : realPeers)
        EXPECT_NE(std::find(after.begin(), after.end(), p), after.end()) << p.second;
    for (auto& c : fleet.clients) {
        bool connected = false;
        c->IsConnected(connected);
        EXPECT_TRUE(connected);
    }
    EXPECT_EQ(fleet.echo.disconnected, 0);
}

// One socket sending identification requests as fast as the server answers holds one peer;
// clients that connect meanwhile are accepted and served. The figures go to the test's output.
TEST(IpcLoad, IdentificationFloodFromOneSocketHoldsOnePeerAndShutsOutNoOne) {
    Fleet fleet(0);
    const unsigned short port = fleet.server->BoundPort();
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    // Joined on every way out of the test, a failed assertion's included.
    struct Joined : std::thread {
        std::atomic<bool>* stop;
        ~Joined() {
            *stop = true;
            if (joinable()) join();
        }
    };
    Joined flooder{std::thread([&] {
                       RawPeer flood;
                       const Bytes request = Datagram(7, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0,
                                                      IdentRecord(0, kUser, 0xFFFFFFFF));
                       // As fast as the server answers: bursts of requests, each burst's answers
                       // read before the next, so that the flood fills no socket and every request
                       // reaches the server.
                       constexpr int kBurst = 32;
                       while (!stop) {
                           for (int i = 0; i < kBurst; ++i) flood.SendTo(port, request);
                           sent += kBurst;
                           for (int answers = 0; answers < 2 * kBurst && flood.Recv(1000ms);
                                ++answers) {
                           }
                       }
                   }),
                   &stop};
    ASSERT_TRUE(WaitUntil([&] { return fleet.echo.connected == 1; }));
    const auto start = std::chrono::steady_clock::now();
    // Clients come and go while the flood goes on; each is accepted and served.
    int served = 0;
    for (int i = 0; i < 8; ++i) {
        Recorder events;
        OV_STATUSCODE status = OV_E_FAIL;
        CIPCClient client(kUser, &events, status, 65535);
        ASSERT_EQ(status, OV_S_OK);
        ASSERT_EQ(client.ConnectAsync(kService, -1, 0, port), OV_S_OK);
        auto e = events.Next(Event::State, 5000ms);
        ASSERT_TRUE(e && e->state == IPC_CONNECTED) << "client " << i << " shut out";
        IPC_MESSAGE rsp;
        served +=
            client.SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 5, {1}), rsp, 5) == OV_S_OK;
        std::this_thread::sleep_for(400ms);
    }
    // The last client's reset may still be queued behind the flood.
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    WaitUntil([&] {
        fleet.server->GetConnectedPeers(peers);
        return peers.size() <= 1;
    });
    const std::size_t peersDuringFlood = peers.size();
    stop = true;
    flooder.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(served, 8);
    EXPECT_EQ(peersDuringFlood, 1U);  // the flooder's one peer; the clients have left
    // The flooder never acknowledges, yet its one peer stays (no trial ends by time), and
    // every later request from its socket is answered with that same peer.
    const int flooderAcceptances = fleet.echo.connected - 8;
    EXPECT_EQ(flooderAcceptances, 1);
    std::cout << "identification flood from one socket: " << sent << " requests in " << seconds
              << " s (" << static_cast<long>(static_cast<double>(sent) / seconds)
              << "/s); peers held by the flooder: " << peersDuringFlood << " (accepted "
              << flooderAcceptances << " times)"
              << "; clients accepted and served meanwhile: " << served << " of 8\n";
}

// Many sockets that ask once and never acknowledge: at most kMaxOnTrial of them are held at
// once (the oldest trial ends for each newcomer beyond it), and a client that connects
// meanwhile is served and stays.
TEST(IpcLoad, IdentificationFromManySilentSocketsHoldsABoundAndShutsOutNoOne) {
    Fleet fleet(0);
    const unsigned short port = fleet.server->BoundPort();
    const std::size_t kSockets = ov::ipc::kMaxOnTrial + 500;
    std::vector<std::unique_ptr<RawPeer>> sockets;
    const Bytes request =
        Datagram(7, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, IdentRecord(0, kUser, 0xFFFFFFFF));
    std::size_t mostHeld = 0;
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    for (std::size_t i = 0; i < kSockets; ++i) {
        sockets.push_back(std::make_unique<RawPeer>());
        sockets.back()->SendTo(port, request);
        if (i % 64 == 63) {
            // Paced, so that the server's socket never overflows and every request counts.
            ASSERT_TRUE(WaitUntil([&] { return fleet.echo.connected == static_cast<int>(i + 1); }));
            fleet.server->GetConnectedPeers(peers);
            mostHeld = std::max(mostHeld, peers.size());
        }
    }
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(kService, -1, 0, port), OV_S_OK);
    auto e = events.Next(Event::State, 5000ms);
    ASSERT_TRUE(e && e->state == IPC_CONNECTED);
    EXPECT_LE(mostHeld, ov::ipc::kMaxOnTrial);
    EXPECT_GE(fleet.echo.disconnected, static_cast<int>(kSockets - ov::ipc::kMaxOnTrial));
    // No trial ends by time: the newest silent peers (the client's own trial took one
    // place) and the client are held.
    fleet.server->GetConnectedPeers(peers);
    EXPECT_EQ(peers.size(), ov::ipc::kMaxOnTrial);
    IPC_MESSAGE rsp;
    EXPECT_EQ(client.SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 5, {1}), rsp, 5), OV_S_OK);
    std::cout << "identification from " << kSockets << " silent sockets: at most " << mostHeld
              << " held at once, " << fleet.echo.disconnected
              << " removed (the oldest trial ended for a newcomer)\n";
}
