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

using namespace ov::ipc;

CIPCClient::Core::Core(IPC_IDENTITY ownIdentity, IIPCCallback* cb, OV_STATUSCODE& status,
                       unsigned short ownPort)
    : CIPCCommonImpl(ownIdentity, status, ownPort == 65535 ? 0 : ownPort),
      keepaliveTimer(ioService) {
    if (status != OV_S_OK) return;
    if (cb == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCClient::CIPCClient", "ptrCallbackImpl is not set");
        status = OV_E_FAIL;
        Cleanup();
        return;
    }
    callback = cb;
    StartReceiving();
}

CIPCClient::Core::~Core() {
    Stop();
    if (isInitialized) Cleanup();
}

OV_STATUSCODE CIPCClient::Core::ConnectAsync(IPC_IDENTITY server, int mask, unsigned int keepalive,
                                             unsigned short requestedPort) {
    if (isActive || server == IPC_IDENTITY_NONE) return OV_E_FAIL;
    try {
        const unsigned short target =
            requestedPort == 0 ? LookupIdentityPort(server) : requestedPort;
        if (requestedPort != 0) StoreIdentityPort(server, requestedPort);
        const std::string address = "127.0.0.1";
        udp::resolver resolver(ioService);
        const auto results = resolver.resolve(udp::v4(), address, std::to_string(target));
        if (results.empty()) return OV_E_FAIL;
        const udp::endpoint endpoint = *results.begin();

        IPC_IDENTIFICATION_INFO record;
        unsigned int generation = 0;
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            serverIdentity = server;
            notifyMask = mask;
            serverAddress = address;
            serverPort = target;
            serverEndpoint = endpoint;
            keepaliveSeconds = keepalive;
            requestedKeepalive = keepalive;
            replyWaitSeconds = std::min(keepalive, 2U);
            generation = ++timerGeneration;
            timerPending = false;
            phase = Phase::Heartbeat;
            dueAt = Clock::now() + std::chrono::seconds(keepalive);
            record.identity = static_cast<std::uint32_t>(identity);
            record.notifyMask = static_cast<std::uint32_t>(notifyMask);
        }
        if (keepalive != 0)
            boost::asio::dispatch(ioService, [this, generation] { armTimer(generation); });

        IPC_TRANSPORT_MSG request;
        request.hdr.msgType = eIDENTIFICATION_REQ;
        request.hdr.payloadLen = kIdentificationSize;
        unsigned char bytes[kIdentificationSize];
        EncodeIdentification(record, bytes);
        if (!request.EncodeIntoPayload(bytes) ||
            SendMsgToPeer(request, endpoint) != kHeaderSize + kIdentificationSize) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCClient::ConnectAsync", "Setup Failed");
            {
                std::lock_guard<std::mutex> lock(stateMutex);
                ++timerGeneration;
                timerPending = false;
            }
            boost::asio::dispatch(ioService, [this] { keepaliveTimer.cancel(); });
            return OV_E_FAIL;
        }
        return OV_S_OK;
    } catch (...) {
        return OV_E_FAIL;
    }
}

OV_STATUSCODE CIPCClient::Core::send(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type) {
    if (!isActive) return OV_E_INVALID_STATE;
    return sendWithPeerId(HeaderForMessage(message, type), message.payload);
}

OV_STATUSCODE CIPCClient::Core::sendWithPeerId(IPC_TRANSPORT_HDR hdr, const unsigned char* payload,
                                               bool now) {
    udp::endpoint target;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!isActive) return OV_E_INVALID_STATE;
        hdr.peerId = peerId;
        target = serverEndpoint;
    }
    const unsigned int sent =
        now ? SendToPeerNow(hdr, payload, target) : SendToPeer(hdr, payload, target);
    return sent == hdr.payloadLen + kHeaderSize ? OV_S_OK : OV_E_FAIL;
}

OV_STATUSCODE CIPCClient::Core::SendRequestAndWait(const IPC_MESSAGE& request,
                                                   IPC_MESSAGE& response,
                                                   unsigned int timeoutSeconds) {
    if (!isActive) return OV_E_INVALID_STATE;
    // The sequence number is known before the send, so that the waiter can tell the server's
    // acknowledgement of this request.
    const IPC_TRANSPORT_HDR hdr = HeaderForMessage(request, eREQ_MSG);
    return waiters.Call(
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

CIPCCommonImpl::Taking CIPCClient::Core::take(const char* data, std::size_t length,
                                              const udp::endpoint& sender, bool& mayTake) {
    // Only responses are taken, and only while everything read before them was an
    // acknowledgement: any other datagram (a reset, a request, a notification) must reach the
    // receiver thread before what follows it is acted on, so the caller stops reading there.
    if (!mayTake) return Taking{kNoteNone, true};
    DatagramView received;
    if (!ParseDatagramView(data, length, received)) return Taking{};
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (sender != serverEndpoint) return Taking{};  // ignored by the loop as well
        if (state != IPC_CONNECTED) {
            mayTake = false;
            return Taking{kNoteNone, true};
        }
    }
    switch (received.hdr.msgType) {
        case eACK_MSG:
            // Noted now, as the response that follows is told from a late one by it; the
            // receiver thread notes it again (harmless) and reports it.
            waiters.NoteAck(received.hdr.msgId, received.hdr.seqNum);
            return Taking{};
        case eHEARTBEAT_ACK:
            return Taking{};
        case eRSP_MSG:
            return Taking{waiters.HandOver(received, data, length) ? kNoteTaken : kNoteRefused,
                          false};
        default:
            mayTake = false;
            return Taking{kNoteNone, true};
    }
}

void CIPCClient::Core::ProcessHandedMessage(const char* data, std::size_t length,
                                            const udp::endpoint& sender, int note) {
    process(data, length, sender, note);
}

OV_STATUSCODE CIPCClient::Core::Stop() {
    IPC_TRANSPORT_MSG reset;
    udp::endpoint target;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!isActive) return OV_E_INVALID_STATE;
        connected = state == IPC_CONNECTED;
        reset.hdr.peerId = peerId;
        target = serverEndpoint;
        stopProbingLocked();
        state = IPC_DISCONNECTED;
        peerId = 0;
        isActive = false;
    }
    if (connected) SendAckOrRstToPeer(eRST_MSG, reset, target);
    boost::asio::dispatch(ioService, [this] { keepaliveTimer.cancel(); });
    waiters.AbortAll();
    return OV_S_OK;
}

OV_STATUSCODE CIPCClient::Core::IsConnected(bool& connected) {
    std::lock_guard<std::mutex> lock(stateMutex);
    connected = state == IPC_CONNECTED;
    return OV_S_OK;
}

void CIPCClient::Core::ProcessIncomingMessage(const char* data, std::size_t length,
                                              const udp::endpoint& sender) {
    process(data, length, sender, kNoteNone);
}

void CIPCClient::Core::process(const char* data, std::size_t length, const udp::endpoint& sender,
                               int note) {
    // Read in place; only a response handed to a waiter is copied, as it outlives the buffer.
    DatagramView received;
    const bool wellFormed = ParseDatagramView(data, length, received);

    std::unique_lock<std::mutex> lock(stateMutex);
    // Only the server's own endpoint, address and port: any local user may bind another
    // loopback address on the server's port.
    if (sender != serverEndpoint) return;
    if (keepaliveSeconds != 0) {
        lastRecv = Clock::now();
        phase = Phase::Heartbeat;
        dueAt = lastRecv + std::chrono::seconds(keepaliveSeconds);
        // The pending wait, if any, finds the moved deadline when it fires.
        if (!timerPending) startTimerLocked(timerGeneration);
    }
    if (!wellFormed) return;

    const IPC_IDENTITY server = serverIdentity;
    if (state != IPC_CONNECTED) {
        if (received.hdr.msgType == eIDENTIFICATION_RSP && !isActive) {
            // Only a whole 12-byte record is ever read; anything else is dropped.
            IPC_IDENTIFICATION_INFO record;
            if (!ReadIdentification(data, length, record)) return;
            if (record.identity == IPC_IDENTITY_NONE ||
                record.identity != static_cast<std::uint32_t>(serverIdentity)) {
                state = IPC_DISCONNECTED;
                // Refused: stop probing a server that has said no (a new ConnectAsync starts
                // afresh).
                stopProbingLocked();
            } else if (!TrustServerOwner(
                           sender,
                           udp::endpoint(boost::asio::ip::address_v4::loopback(), BoundPort()))) {
                // Someone else's socket answers on the server's port: as refused, but the
                // answer is not acknowledged, as it does not come from the server.
                state = IPC_DISCONNECTED;
                stopProbingLocked();
                lock.unlock();
                callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
                return;
            } else {
                peerId = record.peerId;
                state = IPC_CONNECTED;
                isActive = true;
                if (keepaliveSeconds == 0 && requestedKeepalive != 0) {
                    // A reset came before this answer and stopped the heartbeat: a link that
                    // is up is always watched.
                    keepaliveSeconds = requestedKeepalive;
                    lastRecv = Clock::now();
                    phase = Phase::Heartbeat;
                    dueAt = lastRecv + std::chrono::seconds(keepaliveSeconds);
                    startTimerLocked(++timerGeneration);
                }
            }
            const IPC_CONN_STATE now = state;
            lock.unlock();
            callback->OnPeerStateChanged(server, 0, now);
            IPC_TRANSPORT_MSG ack(received.hdr);
            ack.hdr.peerId = record.peerId;
            SendAckOrRstToPeer(eACK_MSG, ack, sender);
        } else if (received.hdr.msgType == eRST_MSG) {
            stopProbingLocked();
            lock.unlock();
            callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
        }
        return;
    }
    IPC_TRANSPORT_MSG answered(received.hdr);
    answered.hdr.peerId = peerId;
    lock.unlock();

    switch (received.hdr.msgType) {
        case eACK_MSG:
            waiters.NoteAck(received.hdr.msgId, received.hdr.seqNum);
            callback->OnAckMsgRecv(received.hdr.msgId);
            break;
        case eRST_MSG:
            Stop();
            callback->OnPeerStateChanged(server, 0, IPC_DISCONNECTED);
            break;
        case eREQ_MSG: {
            SendAckOrRstToPeer(eACK_MSG, answered, sender);
            const BorrowedMessage message(received);
            callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eRSP_MSG: {
            if (note == kNoteTaken ||
                (note != kNoteRefused && waiters.HandOver(received, data, length))) {
                // Acknowledged once the waiter is on its way, so that the send does not delay
                // it; the acknowledgement still leaves before the next datagram is read.
                SendAckOrRstToPeer(eACK_MSG, answered, sender);
                break;
            }
            SendAckOrRstToPeer(eACK_MSG, answered, sender);
            const BorrowedMessage message(received);
            callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eNOTIFY_MSG: {
            const BorrowedMessage message(received);
            callback->OnMsgRecv(message.Get(), server, 0);
            break;
        }
        case eHEARTBEAT_MSG: {
            // Sent back whole, payload included, with its type and our peer identifier.
            IPC_TRANSPORT_HDR echo = answered.hdr;
            echo.msgType = eHEARTBEAT_ACK;
            SendToPeer(echo, received.payload, sender);
            break;
        }
        default:
            break;
    }
}

void CIPCClient::Core::armTimer(unsigned int generation) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (generation == timerGeneration) startTimerLocked(generation);
}

void CIPCClient::Core::stopProbingLocked() {
    keepaliveSeconds = 0;
    ++timerGeneration;
    timerPending = false;
}

void CIPCClient::Core::startTimerLocked(unsigned int generation) {
    timerPending = true;
    keepaliveTimer.expires_at(dueAt);
    keepaliveTimer.async_wait(
        [this, generation](const boost::system::error_code& error) { onTimer(error, generation); });
}

void CIPCClient::Core::onTimer(const boost::system::error_code& error, unsigned int generation) {
    std::unique_lock<std::mutex> lock(stateMutex);
    if (error == boost::asio::error::operation_aborted || generation != timerGeneration) return;
    timerPending = false;
    const Clock::time_point now = Clock::now();
    if (now < dueAt) {
        // A datagram moved the deadline since this wait began.
        lock.unlock();
        armTimer(generation);
        return;
    }
    if (phase == Phase::Heartbeat) {
        if (!(lastRecv + std::chrono::seconds(keepaliveSeconds) <= now)) return;
        IPC_TRANSPORT_MSG heartbeat;
        heartbeat.hdr.peerId = peerId;
        heartbeat.hdr.msgType = eHEARTBEAT_MSG;
        const udp::endpoint target = serverEndpoint;
        phase = Phase::Reply;
        dueAt = now + std::chrono::seconds(replyWaitSeconds);
        lock.unlock();
        if (SendMsgToPeer(heartbeat, target) == kHeaderSize) armTimer(generation);
        return;
    }
    if (lastRecv + std::chrono::seconds(replyWaitSeconds) <= now) {
        const IPC_IDENTITY server = serverIdentity;
        lock.unlock();
        Stop();
        IPC_CONN_STATE current = IPC_DISCONNECTED;
        {
            std::lock_guard<std::mutex> again(stateMutex);
            current = state;
        }
        callback->OnPeerStateChanged(server, 0, current);
    }
}
