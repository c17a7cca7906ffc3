#pragma once
// The serving side: accepts identified clients, gives each a peer identifier, exchanges
// messages with them and removes those that fall silent.
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "ipc/common_impl.h"
#include "ipc/core_options.h"
#include "ipc/peer_gate.h"
#include "ipc/peer_info.h"

namespace ov::ipc {

class ServerCore final : public CIPCCommonImpl {
public:
    // When the table holds this many peers, peers whose sockets are gone are evicted before
    // anyone is refused.
    static constexpr std::size_t kTablePressure = 65535 - 1024;

    ServerCore(const ServerOptions& options, OV_STATUSCODE& status);
    ~ServerCore() override;

    OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                        unsigned int keepalive);
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId);
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId);
    OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification, unsigned char& sentCount);
    OV_STATUSCODE Stop();
    OV_STATUSCODE GetConnectedPeers(std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers);
    OV_STATUSCODE DisconnectPeer(unsigned short peerId);

    // Whether the client `peerId` still sends from the socket that identified: its address's
    // socket has the owner and the socket the gate found at identification. Asked before a
    // request that changes what the server's owner keeps (the socket may have been closed and
    // another user's bound on its address since). When another socket holds the address, the
    // link ends as if by a reset (reported disconnected) and the address is sent a reset. True
    // without a gate, for a peer whose owner the system did not tell, and for no such peer.
    bool ConfirmPeerSocket(unsigned short peerId);

    // Handles one received datagram as the receiver thread does (the fuzzer calls it directly).
    void ProcessIncomingMessage(const char* data, std::size_t length,
                                const udp::endpoint& sender) override;

private:
    void SilenceCallbacks() override { m_callback = &NoCallbacks(); }

    using Clock = std::chrono::steady_clock;
    using PeerTable = std::unordered_map<std::uint16_t, IPC_PEER_INFO>;
    using Gone = std::vector<std::pair<IPC_IDENTITY, std::uint16_t>>;

    OV_STATUSCODE sendToPeer(const IPC_MESSAGE& message, unsigned short peerId,
                             IPC_TRANSPORT_MSG_TYPE type);
    // A reset to `target`, with the link's key of the server when it has one.
    void sendReset(const udp::endpoint& target, std::uint16_t key = 0);
    // An endpoint to send to, with the server's key of the link there.
    struct Addressed {
        udp::endpoint endpoint;
        std::uint16_t key = 0;
    };

    // The handshake: an identification request, answered with the peer identifier given (or
    // with a refusal).
    void onIdentification(const DatagramView& received, const char* data, std::size_t length,
                          const udp::endpoint& sender);
    // What the table made of one identification.
    struct Admission {
        bool accepted = false;
        bool isNew = false;  // a peer was added (it is reported connected)
        std::uint16_t peerId = 0;
        std::uint16_t serverKey = 0;  // the key the answer names (0: none agreed)
    };
    // With tableMutex held: the table's part of an identification, with the gate's verdict on
    // the socket's owner already had; peers it ends are added to `gone`.
    Admission admitLocked(const IPC_IDENTIFICATION_INFO& record, const udp::endpoint& sender,
                          const PeerGate::Verdict& owner, Clock::time_point now, Gone& gone);
    // With tableMutex held: whether a new peer of `identity` is refused, by the allowed
    // identities or by the gate (peers whose sockets are gone are evicted first).
    bool refuseLocked(IPC_IDENTITY identity, const PeerGate::Verdict& owner, Clock::time_point now,
                      Gone& gone);
    // With tableMutex held: adds a peer on trial under the next free identifier and returns it.
    std::uint16_t addPeerLocked(const IPC_IDENTIFICATION_INFO& record, const udp::endpoint& sender,
                                const PeerGate::Verdict& owner, Clock::time_point now, Gone& gone);

    // Any other datagram: from a known peer (connected or on trial), or answered with a reset.
    void onPeerDatagram(const DatagramView& received, const udp::endpoint& sender);
    // What the table knew of a datagram's sender when it noted it.
    struct Sender {
        bool known = false;  // the identifier is this endpoint's
        bool connected = false;
        bool removed = false;  // its reset ended the link
        bool unkeyed = false;  // it named a keyed peer without the key: that link was ended
        IPC_IDENTITY identity{};
        std::uint16_t key = 0;  // the server's key of the link, for the answers
    };
    // With tableMutex held: notes that the peer the datagram names was heard from.
    Sender notePeerLocked(const DatagramView& received, const udp::endpoint& sender);
    void dispatchFromPeer(const DatagramView& received, const udp::endpoint& sender,
                          const Sender& from);

    // With tableMutex held: the same socket as the held peer's asks again (the gate finds the
    // same owner and socket, or there is no gate to ask); it keeps its identifier, with fresh
    // keys when it offers one.
    Admission readmitLocked(IPC_PEER_INFO& peer, const IPC_IDENTIFICATION_INFO& record,
                            Clock::time_point now);
    // With tableMutex held: sets the keys of `peer` from the offer in `record`.
    static void agreeKeysLocked(IPC_PEER_INFO& peer, const IPC_IDENTIFICATION_INFO& record);
    // With tableMutex held: removes a peer and its index entries.
    PeerTable::iterator erasePeerLocked(PeerTable::iterator it);
    void clearPeersLocked();
    // With tableMutex held: removes the peers (of `user`, or all when `user` is null) whose
    // sockets no longer exist, adding them to `gone`.
    void evictClosedLocked(const std::string* user, Gone& gone);
    // With tableMutex held: ends the oldest trials until at most `keep` peers are on trial;
    // the removed peers are added to `gone`.
    void endTrialsLocked(std::size_t keep, Gone& gone);
    void armKeepalive(unsigned int generation);
    void keepaliveCheck(const boost::system::error_code& error, unsigned int generation);

    IIPCCallback* m_callback = nullptr;
    const std::shared_ptr<PeerGate> m_gate;  // fixed at construction; null: anyone identifies
    std::mutex m_tableMutex;  // peerTable, allowedPeerTable, keepaliveSeconds, timerGeneration
    PeerTable m_peerTable;
    std::unordered_map<int, bool> m_allowedPeerTable;
    // The peer of each source endpoint (address and port): one socket is one client.
    std::unordered_map<std::uint64_t, std::uint16_t> m_peerByEndpoint;
    // Peers on trial, oldest first; entries of peers that have since been confirmed or removed
    // are skipped.
    struct Trial {
        std::uint16_t peerId;
        std::uint64_t serial;
    };
    std::deque<Trial> m_trials;
    std::size_t m_onTrial = 0;  // peers in peerTable not yet confirmed
    std::unordered_map<std::string, std::size_t> m_peersOfUser;  // with a gate: peers per user
    Clock::time_point m_lastSweep{};  // the last eviction of closed sockets under table pressure
    std::uint64_t m_nextSerial = 1;
    boost::asio::steady_timer m_keepaliveTimer;  // touched on the receiver thread only
    unsigned int m_timerGeneration = 0;          // a wait of an older generation was cancelled
    bool m_receiveAtStart = false;  // under tableMutex: receiving waits for the first Start
};

}  // namespace ov::ipc
