#pragma once
// The using side: identifies to one server, keeps the link alive with heartbeats and hands
// each response to the request that waits for it.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "ipc/common_impl.h"
#include "ipc/core_options.h"
#include "ipc/waiter_table.h"
#include "platform/ipc/socket_owner.h"

namespace ov::ipc {

class ClientCore final : public CIPCCommonImpl {
public:
    ClientCore(const ClientOptions& options, OV_STATUSCODE& status);
    ~ClientCore() override;

    OV_STATUSCODE ConnectAsync(IPC_IDENTITY server, int mask, unsigned int keepalive,
                               unsigned short port);
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request) { return send(request, eREQ_MSG); }
    OV_STATUSCODE SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                     unsigned int timeoutSeconds);
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response) { return send(response, eRSP_MSG); }
    OV_STATUSCODE Stop();
    OV_STATUSCODE IsConnected(bool& connected);

    // Whether what the link hands over comes from the socket that answered the identification:
    // on a link with keys the server's key has shown it datagram by datagram; on one without
    // (a server that knows no keys) the owner of the server's socket is looked up again and
    // must be the user and socket found then. Yes where the system does not tell owners.
    bool AnswersFromIdentifiedServer();

    // Handles one received datagram as the receiver thread does (the fuzzer calls it directly).
    void ProcessIncomingMessage(const char* data, std::size_t length,
                                const udp::endpoint& sender) override;

protected:
    void ProcessHandedMessage(const char* data, std::size_t length, const udp::endpoint& sender,
                              int note) override;

private:
    void SilenceCallbacks() override { m_callback = &NoCallbacks(); }

    using Clock = std::chrono::steady_clock;
    enum class Phase { Heartbeat, Reply };
    // What a waiting caller that read a datagram did with it (the note it hands on).
    enum Note : int {
        kNoteNone = 0,     // nothing: processed as the loop would
        kNoteTaken = 1,    // a response the caller acknowledged and gave to its waiter
        kNoteRefused = 2,  // a response the caller acknowledged and no request waits for
    };

    // Caller thread, for a datagram read while it waits (see CIPCCommonImpl::Lead).
    Taking take(const char* data, std::size_t length, const udp::endpoint& sender, bool& mayTake);
    void process(const char* data, std::size_t length, const udp::endpoint& sender, int note);
    // The handshake, before the link is up: the server's answer to the identification, or its
    // reset. Called with stateMutex held through `lock`, which it releases before any callback.
    void onHandshake(const DatagramView& received, const char* data, std::size_t length,
                     const udp::endpoint& sender, std::unique_lock<std::mutex>& lock);
    // What the server's answer to the identification did to the link.
    enum class Answer {
        Accepted,
        Refused,
        Untrusted,  // from a socket that is not the server's: as refused, and not acknowledged
    };
    // With stateMutex held: takes the server's answer in `record`.
    Answer takeAnswerLocked(const IPC_IDENTIFICATION_INFO& record, const udp::endpoint& sender);
    // The link is up: a datagram of the server, with `answered` its header carrying our peer
    // identifier.
    void onConnected(const DatagramView& received, const char* data, std::size_t length,
                     const udp::endpoint& sender, int note, IPC_IDENTITY server,
                     const IPC_TRANSPORT_MSG& answered);
    // A datagram on the linked server's port without the server's key: another socket holds
    // the port now. The link ends (its waiters with it) and is reported gone.
    void onForeignDatagram(IPC_IDENTITY server, const udp::endpoint& sender);

    // Caller thread: acknowledges the datagram `received` at once (behind what is still queued),
    // with the client's key of the link (0 without keys).
    void acknowledgeNow(const IPC_TRANSPORT_HDR& received, std::uint16_t peerId, std::uint16_t key,
                        const udp::endpoint& to);
    OV_STATUSCODE send(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type);
    // Sends a datagram of `hdr` with the client's peer identifier to the server; `now` sends it
    // from the calling thread (SendToPeerNow), for a caller that reads its answer itself.
    OV_STATUSCODE sendWithPeerId(IPC_TRANSPORT_HDR hdr, const unsigned char* payload,
                                 bool now = false);
    // Timer work, receiver thread only. The heartbeat and reply deadlines move with every
    // datagram from the server; the one timer is re-armed lazily when it fires early.
    void armTimer(unsigned int generation);
    // With stateMutex held: the server was heard from at `now`, so the next heartbeat is due a
    // period after it.
    void rearmHeartbeatLocked(Clock::time_point now);
    // With stateMutex held: starts the one timer wait for dueAt.
    void startTimerLocked(unsigned int generation);
    // With stateMutex held: ends the heartbeat and every timer wait in flight, so that no
    // probe follows (a new ConnectAsync starts afresh).
    void stopProbingLocked();
    void onTimer(const boost::system::error_code& error, unsigned int generation);

    IIPCCallback* m_callback = nullptr;
    const bool m_offerKey = true;

    std::mutex m_stateMutex;  // everything down to replyWaitSeconds, and the timer bookkeeping
    std::int32_t m_notifyMask = 0;
    std::uint16_t m_peerId = 0;
    IPC_IDENTITY m_serverIdentity = IPC_IDENTITY_NONE;
    std::string m_serverAddress;
    std::uint16_t m_serverPort = 0;
    udp::endpoint m_serverEndpoint;
    IPC_CONN_STATE m_state = IPC_DISCONNECTED;
    Clock::time_point m_lastRecv{};
    unsigned int m_replyWaitSeconds = 0;
    // The period ConnectAsync asked for: a reset before the answer stops the heartbeat, and an
    // acceptance that still follows arms it again with this.
    unsigned int m_requestedKeepalive = 0;
    unsigned int m_timerGeneration = 0;  // a wait of an older generation was cancelled
    // The link's keys (see IPC_PEER_INFO::clientKey): until the answer the one offered, then 0
    // both unless the server named one of its own.
    std::uint16_t m_clientKey = 0;
    std::uint16_t m_serverKey = 0;
    // Who owned the server's socket when it answered, for a link without keys.
    platform::SocketOwner m_serverOwner;
    bool m_serverOwnerKnown = false;
    bool m_timerPending = false;
    Phase m_phase = Phase::Heartbeat;
    Clock::time_point m_dueAt{};

    WaiterTable m_waiters;

    boost::asio::steady_timer m_keepaliveTimer;  // touched on the receiver thread only
};

}  // namespace ov::ipc
