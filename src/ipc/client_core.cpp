#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
// Asio's headers use std::atomic_thread_fence, which GCC's ThreadSanitizer build warns about;
// nothing of ours depends on a bare fence.
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include "ipc/client_core.h"

#include <algorithm>
#include <new>
#include <string>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/udp.hpp>

#include "ipc/identity_ports.h"
#include "ipc/server_owner_check.h"
#include "ovruntime/logger.h"
#include "platform/ipc/link_key.h"

namespace ov::ipc {

ClientCore::ClientCore(const ClientOptions& options, OV_STATUSCODE& status)
    : CIPCCommonImpl(options.identity, status, options.port == 65535 ? 0 : options.port),
      m_callback(options.callback),
      m_offerKey(options.offerKey),
      m_keepaliveTimer(m_ioService) {
    StartReceiving(m_callback, "CIPCClient::CIPCClient", status);
}

ClientCore::~ClientCore() {
    Stop();
    if (m_isInitialized) Cleanup();
}

OV_STATUSCODE ClientCore::ConnectAsync(IPC_IDENTITY server, int mask, unsigned int keepalive,
                                       unsigned short requestedPort) {
    if (m_isActive || server == IPC_IDENTITY_NONE) return OV_E_FAIL;
    try {
        const unsigned short target =
            requestedPort == 0 ? LookupIdentityPort(server) : requestedPort;
        if (requestedPort != 0) StoreIdentityPort(server, requestedPort);
        const std::string address = "127.0.0.1";
        udp::resolver resolver(m_ioService);
        const auto results = resolver.resolve(udp::v4(), address, std::to_string(target));
        if (results.empty()) return OV_E_FAIL;
        const udp::endpoint endpoint = *results.begin();

        IPC_IDENTIFICATION_INFO record;
        unsigned int generation = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_serverIdentity = server;
            m_notifyMask = mask;
            m_serverAddress = address;
            m_serverPort = target;
            m_serverEndpoint = endpoint;
            m_keepaliveSeconds = keepalive;
            m_requestedKeepalive = keepalive;
            m_replyWaitSeconds = std::min(keepalive, 2U);
            generation = ++m_timerGeneration;
            m_timerPending = false;
            m_phase = Phase::Heartbeat;
            m_dueAt = Clock::now() + std::chrono::seconds(keepalive);
            // A fresh key offered for this link; a server of this library answers with its own.
            m_clientKey = m_offerKey ? platform::NewLinkKey() : 0;
            m_serverKey = 0;
            m_serverOwner = platform::SocketOwner{};
            m_serverOwnerKnown = false;
            record.reserved = m_clientKey;
            record.identity = static_cast<std::uint32_t>(m_identity);
            record.notifyMask = static_cast<std::uint32_t>(m_notifyMask);
        }
        if (keepalive != 0)
            boost::asio::dispatch(m_ioService, [this, generation] { armTimer(generation); });

        IPC_TRANSPORT_MSG request;
        request.hdr.msgType = eIDENTIFICATION_REQ;
        request.hdr.payloadLen = kIdentificationSize;
        unsigned char bytes[kIdentificationSize];
        EncodeIdentification(record, bytes);
        if (!request.EncodeIntoPayload(bytes) ||
            SendMsgToPeer(request, endpoint) != kHeaderSize + kIdentificationSize) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCClient::ConnectAsync", "Setup Failed");
            {
                std::lock_guard<std::mutex> lock(m_stateMutex);
                ++m_timerGeneration;
                m_timerPending = false;
            }
            boost::asio::dispatch(m_ioService, [this] { m_keepaliveTimer.cancel(); });
            return OV_E_FAIL;
        }
        return OV_S_OK;
    } catch (...) {
        return OV_E_FAIL;
    }
}

OV_STATUSCODE ClientCore::send(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type) {
    if (!m_isActive) return OV_E_INVALID_STATE;
    return sendWithPeerId(HeaderForMessage(message, type), message.payload);
}

OV_STATUSCODE ClientCore::sendWithPeerId(IPC_TRANSPORT_HDR hdr, const unsigned char* payload,
                                         bool now) {
    udp::endpoint target;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_isActive) return OV_E_INVALID_STATE;
        hdr.peerId = m_peerId;
        hdr.reserved = m_clientKey;
        target = m_serverEndpoint;
    }
    const unsigned int sent =
        now ? SendToPeerNow(hdr, payload, target) : SendToPeer(hdr, payload, target);
    return sent == hdr.payloadLen + kHeaderSize ? OV_S_OK : OV_E_FAIL;
}

OV_STATUSCODE ClientCore::SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                             unsigned int timeoutSeconds) {
    // The answer would come through this very thread, which would be blocked waiting for it.
    if (!m_isActive || OnReceiverThread()) return OV_E_INVALID_STATE;
    // The sequence number is known before the send, so that the waiter can tell the server's
    // acknowledgement of this request.
    const IPC_TRANSPORT_HDR hdr = HeaderForMessage(request, eREQ_MSG);
    return m_waiters.Call(
        request.messageId, hdr.seqNum, timeoutSeconds, response,
        // A caller that will read the socket itself sends from its own thread too: the answer
        // then comes without any wake of the receiver thread. Measured with many callers at
        // once, that send costs more than it saves, so the others leave it to the loop.
        [&](bool leads) { return sendWithPeerId(hdr, request.payload, leads); },
        [this](Clock::time_point until, auto&& done) {
            bool mayTake = true;
            return Lead(
                until,
                [this, &mayTake](const char* data, std::size_t length,
                                 const udp::endpoint& sender) {
                    return take(data, length, sender, mayTake);
                },
                done);
        });
}

CIPCCommonImpl::Taking ClientCore::take(const char* data, std::size_t length,
                                        const udp::endpoint& sender, bool& mayTake) {
    // Only responses are taken, and only while everything read before them was an
    // acknowledgement: any other datagram (a reset, a request, a notification) must reach the
    // receiver thread before what follows it is acted on, so the caller stops reading there.
    if (!mayTake) return Taking{kNoteNone, true};
    DatagramView received;
    if (!ParseDatagramView(data, length, received)) return Taking{};
    std::uint16_t peerId = 0;
    std::uint16_t key = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (sender != m_serverEndpoint) return Taking{};  // ignored by the loop as well
        // Without the server's key it is another socket's: the loop ends the link on it.
        if (m_state != IPC_CONNECTED ||
            (m_serverKey != 0 && received.hdr.reserved != m_serverKey)) {
            mayTake = false;
            return Taking{kNoteNone, true};
        }
        peerId = m_peerId;
        key = m_clientKey;
    }
    switch (received.hdr.msgType) {
        case eACK_MSG:
            // Noted now, as the response that follows is told from a late one by it; the
            // receiver thread notes it again (harmless) and reports it.
            m_waiters.NoteAck(received.hdr.msgId, received.hdr.seqNum);
            return Taking{};
        case eHEARTBEAT_ACK:
            return Taking{};
        case eRSP_MSG:
            // Acknowledged from this thread before any waiter has it: the waiter may return at
            // once and its caller send again or stop (a reset), and the server must have the
            // acknowledgement first.
            acknowledgeNow(received.hdr, peerId, key, sender);
            return Taking{m_waiters.HandOver(received, data, length) ? kNoteTaken : kNoteRefused,
                          false};
        default:
            mayTake = false;
            return Taking{kNoteNone, true};
    }
}

void ClientCore::ProcessHandedMessage(const char* data, std::size_t length,
                                      const udp::endpoint& sender, int note) {
    process(data, length, sender, note);
}

void ClientCore::acknowledgeNow(const IPC_TRANSPORT_HDR& received, std::uint16_t peerId,
                                std::uint16_t key, const udp::endpoint& to) {
    IPC_TRANSPORT_HDR ack;
    ack.version = 1;
    ack.seqNum = received.seqNum;
    ack.peerId = peerId;
    ack.reserved = key;
    ack.msgId = received.msgId;
    ack.msgType = eACK_MSG;
    if (SendToPeerNow(ack, nullptr, to) == 0)
        OV_LOG(LOG_LEVEL_WARNING, "CIPCCommonImpl::SendAckOrRstToPeer", "Sending ACK/RST Failed");
}

OV_STATUSCODE ClientCore::Stop() {
    IPC_TRANSPORT_MSG reset;
    udp::endpoint target;
    std::uint16_t key = 0;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_isActive) return OV_E_INVALID_STATE;
        connected = m_state == IPC_CONNECTED;
        reset.hdr.peerId = m_peerId;
        target = m_serverEndpoint;
        key = m_clientKey;
        stopProbingLocked();
        m_state = IPC_DISCONNECTED;
        m_peerId = 0;
        m_clientKey = 0;
        m_serverKey = 0;
        m_isActive = false;
    }
    if (connected) SendAckOrRstToPeer(eRST_MSG, reset, target, key);
    boost::asio::dispatch(m_ioService, [this] { m_keepaliveTimer.cancel(); });
    m_waiters.AbortAll();
    return OV_S_OK;
}

bool ClientCore::AnswersFromIdentifiedServer() {
    udp::endpoint server;
    platform::SocketOwner seen;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_serverKey != 0 || !m_serverOwnerKnown) return true;
        server = m_serverEndpoint;
        seen = m_serverOwner;
    }
    return SameServerSocket(
        server, udp::endpoint(boost::asio::ip::address_v4::loopback(), BoundPort()), seen);
}

OV_STATUSCODE ClientCore::IsConnected(bool& connected) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    connected = m_state == IPC_CONNECTED;
    return OV_S_OK;
}

void ClientCore::ProcessIncomingMessage(const char* data, std::size_t length,
                                        const udp::endpoint& sender) {
    process(data, length, sender, kNoteNone);
}

void ClientCore::process(const char* data, std::size_t length, const udp::endpoint& sender,
                         int note) {
    // Read in place; only a response handed to a waiter is copied, as it outlives the buffer.
    DatagramView received;
    const bool wellFormed = ParseDatagramView(data, length, received);

    std::unique_lock<std::mutex> lock(m_stateMutex);
    // Only the server's own endpoint, address and port: any local user may bind another
    // loopback address on the server's port.
    if (sender != m_serverEndpoint) return;
    if (wellFormed && m_state == IPC_CONNECTED && m_serverKey != 0 &&
        received.hdr.reserved != m_serverKey) {
        const IPC_IDENTITY server = m_serverIdentity;
        lock.unlock();
        onForeignDatagram(server, sender);
        return;
    }
    if (m_keepaliveSeconds != 0) {
        rearmHeartbeatLocked(Clock::now());
        // The pending wait, if any, finds the moved deadline when it fires.
        if (!m_timerPending) startTimerLocked(m_timerGeneration);
    }
    if (!wellFormed) return;
    if (m_state != IPC_CONNECTED) {
        onHandshake(received, data, length, sender, lock);
        return;
    }
    const IPC_IDENTITY server = m_serverIdentity;
    IPC_TRANSPORT_MSG answered(received.hdr);
    answered.hdr.peerId = m_peerId;
    answered.hdr.reserved = m_clientKey;
    lock.unlock();
    onConnected(received, data, length, sender, note, server, answered);
}

void ClientCore::onForeignDatagram(IPC_IDENTITY server, const udp::endpoint& sender) {
    const std::string where =
        sender.address().to_string() + ":" + std::to_string(static_cast<unsigned>(sender.port()));
    OV_LOG(LOG_LEVEL_ERROR, "CIPCClient::ProcessIncomingMessage",
           "A datagram on the server's port %s without the link's key: another socket answers "
           "there; the link is ended",
           where.c_str());
    // The waiting requests end without it; the owner identifies again, with its owner check.
    Stop();
    m_callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
}

void ClientCore::onHandshake(const DatagramView& received, const char* data, std::size_t length,
                             const udp::endpoint& sender, std::unique_lock<std::mutex>& lock) {
    const IPC_IDENTITY server = m_serverIdentity;
    if (received.hdr.msgType == eRST_MSG) {
        stopProbingLocked();
        lock.unlock();
        m_callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
        return;
    }
    if (received.hdr.msgType != eIDENTIFICATION_RSP || m_isActive) return;
    // Only a whole 12-byte record is ever read; anything else is dropped.
    IPC_IDENTIFICATION_INFO record;
    if (!ReadIdentification(data, length, record)) return;
    const Answer answer = takeAnswerLocked(record, sender);
    const IPC_CONN_STATE now = m_state;
    const std::uint16_t key = m_clientKey;
    lock.unlock();
    m_callback->OnPeerStateChanged(server, 0, now);
    // An answer from someone else's socket is not acknowledged, as it does not come from the
    // server.
    if (answer == Answer::Untrusted) return;
    IPC_TRANSPORT_MSG ack(received.hdr);
    ack.hdr.peerId = record.peerId;
    SendAckOrRstToPeer(eACK_MSG, ack, sender, key);
}

ClientCore::Answer ClientCore::takeAnswerLocked(const IPC_IDENTIFICATION_INFO& record,
                                                const udp::endpoint& sender) {
    if (record.identity == IPC_IDENTITY_NONE ||
        record.identity != static_cast<std::uint32_t>(m_serverIdentity)) {
        // Refused: stop probing a server that has said no (a new ConnectAsync starts afresh).
        m_state = IPC_DISCONNECTED;
        m_clientKey = 0;
        stopProbingLocked();
        return Answer::Refused;
    }
    m_serverOwner = platform::SocketOwner{};
    if (!TrustServerOwner(sender,
                          udp::endpoint(boost::asio::ip::address_v4::loopback(), BoundPort()),
                          m_serverOwner, m_serverOwnerKnown)) {
        // Someone else's socket answers on the server's port: as refused.
        m_state = IPC_DISCONNECTED;
        m_clientKey = 0;
        stopProbingLocked();
        return Answer::Untrusted;
    }
    // A server of this library names a key of its own; one that repeats the offer (or writes
    // zero) knows none, and the link goes without keys, its reserved fields zero.
    m_serverKey = record.reserved != m_clientKey ? record.reserved : 0;
    if (m_serverKey == 0) m_clientKey = 0;
    m_peerId = record.peerId;
    m_state = IPC_CONNECTED;
    m_isActive = true;
    if (m_keepaliveSeconds == 0 && m_requestedKeepalive != 0) {
        // A reset came before this answer and stopped the heartbeat: a link that is up is
        // always watched.
        m_keepaliveSeconds = m_requestedKeepalive;
        rearmHeartbeatLocked(Clock::now());
        startTimerLocked(++m_timerGeneration);
    }
    return Answer::Accepted;
}

void ClientCore::onConnected(const DatagramView& received, const char* data, std::size_t length,
                             const udp::endpoint& sender, int note, IPC_IDENTITY server,
                             const IPC_TRANSPORT_MSG& answered) {
    const std::uint16_t key = answered.hdr.reserved;  // ours on a keyed link, else 0
    switch (received.hdr.msgType) {
        case eACK_MSG:
            m_waiters.NoteAck(received.hdr.msgId, received.hdr.seqNum);
            m_callback->OnAckMsgRecv(received.hdr.msgId);
            break;
        case eRST_MSG:
            Stop();
            m_callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
            break;
        case eREQ_MSG: {
            SendAckOrRstToPeer(eACK_MSG, answered, sender, key);
            const BorrowedMessage message(received);
            m_callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eRSP_MSG: {
            // Acknowledged before a waiter has it, so that nothing the waiter's caller sends
            // next (from its own thread) can leave first; a response that a waiting caller
            // read, that caller has acknowledged.
            if (note == kNoteNone) SendAckOrRstToPeer(eACK_MSG, answered, sender, key);
            if (note == kNoteTaken ||
                (note != kNoteRefused && m_waiters.HandOver(received, data, length)))
                break;
            const BorrowedMessage message(received);
            m_callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eNOTIFY_MSG: {
            const BorrowedMessage message(received);
            m_callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eHEARTBEAT_MSG:
            // Sent back whole, payload included, with its type, our peer identifier and key.
            SendHeartbeatAck(answered.hdr, received.payload, sender);
            break;
        default:
            break;
    }
}

void ClientCore::armTimer(unsigned int generation) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (generation == m_timerGeneration) startTimerLocked(generation);
}

void ClientCore::rearmHeartbeatLocked(Clock::time_point now) {
    m_lastRecv = now;
    m_phase = Phase::Heartbeat;
    m_dueAt = now + std::chrono::seconds(m_keepaliveSeconds);
}

void ClientCore::stopProbingLocked() {
    m_keepaliveSeconds = 0;
    ++m_timerGeneration;
    m_timerPending = false;
}

void ClientCore::startTimerLocked(unsigned int generation) {
    m_timerPending = true;
    m_keepaliveTimer.expires_at(m_dueAt);
    m_keepaliveTimer.async_wait(
        [this, generation](const boost::system::error_code& error) { onTimer(error, generation); });
}

void ClientCore::onTimer(const boost::system::error_code& error, unsigned int generation) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (error == boost::asio::error::operation_aborted || generation != m_timerGeneration) return;
    m_timerPending = false;
    const Clock::time_point now = Clock::now();
    if (now < m_dueAt) {
        // A datagram moved the deadline since this wait began.
        lock.unlock();
        armTimer(generation);
        return;
    }
    if (m_phase == Phase::Heartbeat) {
        if (!(m_lastRecv + std::chrono::seconds(m_keepaliveSeconds) <= now)) return;
        IPC_TRANSPORT_MSG heartbeat;
        heartbeat.hdr.peerId = m_peerId;
        heartbeat.hdr.reserved = m_clientKey;
        heartbeat.hdr.msgType = eHEARTBEAT_MSG;
        const udp::endpoint target = m_serverEndpoint;
        m_phase = Phase::Reply;
        m_dueAt = now + std::chrono::seconds(m_replyWaitSeconds);
        lock.unlock();
        if (SendMsgToPeer(heartbeat, target) == kHeaderSize) armTimer(generation);
        return;
    }
    if (m_lastRecv + std::chrono::seconds(m_replyWaitSeconds) <= now) {
        const IPC_IDENTITY server = m_serverIdentity;
        lock.unlock();
        Stop();
        IPC_CONN_STATE current = IPC_DISCONNECTED;
        {
            std::lock_guard<std::mutex> again(m_stateMutex);
            current = m_state;
        }
        m_callback->OnPeerStateChanged(server, 0, current);
    }
}

}  // namespace ov::ipc
