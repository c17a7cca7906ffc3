#pragma once
// The serving side: accepts identified clients, gives each a peer identifier, exchanges
// messages with them and removes those that fall silent.
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <boost/asio/steady_timer.hpp>

#include "ipc/common_impl.h"

struct IPC_PEER_INFO {
    std::uint16_t peerId = 0;
    IPC_IDENTITY identity{};
    IPC_CONN_STATE state = IPC_DISCONNECTED;
    std::uint32_t notifyMask = 0;
    std::string ipAddress{"127.0.0.1"};
    std::uint16_t port = 0;
    boost::asio::ip::udp::endpoint endpoint;
    // Monotonic, so that a change of the wall clock never removes live peers.
    std::chrono::steady_clock::time_point lastSeen{};
    bool isAlive = false;
};

class CIPCServer::Core final : public CIPCCommonImpl {
public:
    Core(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status, unsigned short port);
    ~Core() override;

    OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                        unsigned int keepalive);
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId);
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId);
    OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification, unsigned char& sentCount);
    OV_STATUSCODE Stop();
    OV_STATUSCODE GetConnectedPeers(std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers);
    OV_STATUSCODE DisconnectPeer(unsigned short peerId);

    // Handles one received datagram as the receiver thread does (the fuzzer calls it directly).
    void ProcessIncomingMessage(const char* data, std::size_t length,
                                const udp::endpoint& sender) override;

private:
    OV_STATUSCODE sendToPeer(const IPC_MESSAGE& message, unsigned short peerId,
                             IPC_TRANSPORT_MSG_TYPE type);
    void sendReset(const udp::endpoint& target);
    void identify(const IPC_DATAGRAM_VIEW& received, const udp::endpoint& sender);
    void armKeepalive(unsigned int generation);
    void keepaliveCheck(const boost::system::error_code& error, unsigned int generation);

    IIPCCallback* callback = nullptr;
    std::mutex tableMutex;  // peerTable, allowedPeerTable, keepaliveSeconds, timerGeneration
    std::unordered_map<std::uint16_t, IPC_PEER_INFO> peerTable;
    std::unordered_map<int, bool> allowedPeerTable;
    boost::asio::steady_timer keepaliveTimer;  // touched on the receiver thread only
    unsigned int timerGeneration = 0;          // a wait of an older generation was cancelled
};
