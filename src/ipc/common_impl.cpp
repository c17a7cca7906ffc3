#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
// Asio's headers use std::atomic_thread_fence, which GCC's ThreadSanitizer build warns about;
// nothing of ours depends on a bare fence.
#pragma GCC diagnostic ignored "-Wtsan"
#endif
// Asio's reactor, inlined here, trips GCC's flow-based null-dereference check on a pointer it
// guards itself; the warning is about Asio's code, not ours.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "ipc/common_impl.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>

#include "ipc/identity_ports.h"
#include "ovruntime/logger.h"

using namespace ov::ipc;

CIPCCommonImpl::CIPCCommonImpl(IPC_IDENTITY ownIdentity, OV_STATUSCODE& status,
                               unsigned short ownPort)
    : identity(ownIdentity) {
    if (ownPort == 65535) {
        port = LookupIdentityPort(identity);
    } else {
        port = ownPort;
        StoreIdentityPort(identity, port);
    }
    recvBuffer.reset(new (std::nothrow) char[kMaxDatagram]);
    if (!recvBuffer) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::CIPCCommonImpl", "Memory Allocation failed");
        status = OV_E_FAIL;
        return;
    }
    status = SetupRecvSocketThread();
    if (status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::CIPCCommonImpl", "SetupRecvSocket failed ");
        return;
    }
    {
        std::unique_lock<std::mutex> lock(startMutex);
        startCond.wait(lock, [this] { return isRecvThreadStarted; });
    }
    isInitialized = true;
    status = OV_S_OK;
}

CIPCCommonImpl::~CIPCCommonImpl() {
    if (isInitialized) Cleanup();
    // A failed construction may have left a thread that never ran the loop.
    if (recvThread.joinable()) {
        ioService.stop();
        recvThread.join();
    }
    // The socket must go before the loop it was made on.
    socket.reset();
}

void CIPCCommonImpl::ProcessIncomingMessage(const char*, std::size_t, const udp::endpoint&) {}

OV_STATUSCODE CIPCCommonImpl::SetupRecvSocketThread() {
    socket.reset(new (std::nothrow) udp::socket(ioService));
    if (!socket) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread",
               "Memory allocation failed");
        return OV_E_FAIL;
    }
    try {
        boost::system::error_code ec;
        socket->open(udp::v4(), ec);
        if (!ec) {
            socket->bind(udp::endpoint(boost::asio::ip::make_address_v4(ipAddress), port), ec);
        }
        if (ec) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread",
                   "Failed to open/bind to a port");
            ioService.stop();
            socket->close(ec);
            socket.reset();
            return OV_E_PORT_IN_USE;
        }
        boundPort = socket->local_endpoint().port();
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread", "%s", e.what());
        socket.reset();
        boundPort = 0;
        return OV_E_FAIL;
    }
    try {
        recvThread = std::thread([this] { RecvThreadProc(); });
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread", "%s", e.what());
        ioService.stop();
        boost::system::error_code ec;
        socket->close(ec);
        socket.reset();
        boundPort = 0;
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

void CIPCCommonImpl::RecvThreadProc() {
    recvThreadId = std::this_thread::get_id();
    OV_LOG(LOG_LEVEL_INFO, "CIPCCommonImpl::RecvThreadProc", "Receiver Thread started");
    {
        std::lock_guard<std::mutex> lock(startMutex);
        isRecvThreadStarted = true;
    }
    startCond.notify_all();
    // An exception out of a handler (a callback that throws, say) is logged and the loop goes
    // on: the receive was re-armed before it propagated.
    while (!ioService.stopped()) {
        try {
            ioService.run();
        } catch (const std::exception& e) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::RecvThreadProc", "%s", e.what());
        } catch (...) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::RecvThreadProc", "unknown exception");
        }
    }
    OV_LOG(LOG_LEVEL_INFO, "CIPCCommonImpl::RecvThreadProc", "Receiver Thread exitting");
}

void CIPCCommonImpl::StartReceiving() {
    boost::asio::post(ioService, [this] { armReceive(); });
}

void CIPCCommonImpl::armReceive() {
    if (socket && socket->is_open()) {
        socket->async_receive_from(boost::asio::buffer(recvBuffer.get(), kMaxDatagram),
                                   senderEndpoint,
                                   [this](const boost::system::error_code& error,
                                          std::size_t bytes) { OnReceive(error, bytes); });
    }
}

void CIPCCommonImpl::OnReceive(const boost::system::error_code&, std::size_t bytes) {
    if (bytes != 0) {
        try {
            ProcessIncomingMessage(recvBuffer.get(), bytes, senderEndpoint);
        } catch (...) {
            armReceive();
            throw;
        }
    }
    armReceive();
}

namespace {

// A datagram queued from a caller thread. Small ones (every runtime message) travel inside the
// task itself, whose memory is reused, so that queuing them allocates nothing in steady use.
struct QueuedDatagram {
    static constexpr std::size_t kInline = 128;
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> large;
    unsigned char small[kInline];

    unsigned char* Data() { return large ? large.get() : small; }
    const unsigned char* Data() const { return large ? large.get() : small; }
};

// Allocates send tasks from the engine's one spare block when it is free, else from the heap;
// freed tasks refill it. Lock-free, as callers on any thread take and the receiver thread gives.
constexpr std::size_t kTaskBlock = 320;

template <typename T>
struct SendTaskAllocator {
    using value_type = T;
    std::atomic<void*>* spare;

    explicit SendTaskAllocator(std::atomic<void*>* slot) noexcept : spare(slot) {}
    template <typename U>
    SendTaskAllocator(const SendTaskAllocator<U>& other) noexcept : spare(other.spare) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const std::size_t bytes = n * sizeof(T);
        if (bytes > kTaskBlock) return static_cast<T*>(::operator new(bytes));
        void* block = spare->exchange(nullptr);
        return static_cast<T*>(block != nullptr ? block : ::operator new(kTaskBlock));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        void* expected = nullptr;
        if (n * sizeof(T) <= kTaskBlock && spare->compare_exchange_strong(expected, p)) return;
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const SendTaskAllocator<U>& other) const noexcept {
        return spare == other.spare;
    }
    template <typename U>
    bool operator!=(const SendTaskAllocator<U>& other) const noexcept {
        return spare != other.spare;
    }
};

}  // namespace

// A queued send: the datagram, where it goes, and the allocator its task memory comes from.
struct CIPCCommonImpl::SendTask {
    using allocator_type = SendTaskAllocator<void>;
    CIPCCommonImpl* self;
    QueuedDatagram datagram;
    udp::endpoint peer;

    allocator_type get_allocator() const noexcept {
        return allocator_type(&self->spareTaskBlock.block);
    }
    void operator()() const {
        self->sendNow(boost::asio::buffer(datagram.Data(), datagram.length), peer);
        self->queuedSends.fetch_sub(1);
    }
};

template <typename Buffers>
void CIPCCommonImpl::sendNow(const Buffers& buffers, const udp::endpoint& peer) {
    if (socket && socket->is_open()) {
        boost::system::error_code ec;
        socket->send_to(buffers, peer, 0, ec);
        if (ec) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SendMsgToPeer::<lambda>::operator ()", "%s",
                   ec.message().c_str());
        }
    }
}

unsigned int CIPCCommonImpl::SendMsgToPeer(const IPC_TRANSPORT_MSG& message,
                                           const udp::endpoint& peer) {
    return SendToPeer(message.hdr, message.payload, peer);
}

unsigned int CIPCCommonImpl::SendToPeer(const IPC_TRANSPORT_HDR& hdr, const unsigned char* payload,
                                        const udp::endpoint& peer) {
    if (hdr.payloadLen != 0 && payload == nullptr) return 0;
    if (hdr.payloadLen > kMaxPayload) {
        // Larger than one IPv4 UDP datagram can carry: the send could only fail later, unseen,
        // so it is refused here and the caller learns it.
        return 0;
    }
    const std::size_t length = hdr.payloadLen + kHeaderSize;
    if (OnReceiverThread()) {
        // Sent at once from where the bytes lie: only the header is written out.
        unsigned char head[kHeaderSize];
        EncodeHeader(hdr, head);
        const std::array<boost::asio::const_buffer, 2> buffers{
            boost::asio::buffer(head), boost::asio::buffer(payload, hdr.payloadLen)};
        sendNow(buffers, peer);
        return static_cast<unsigned int>(length);
    }
    QueuedDatagram datagram;
    datagram.length = length;
    if (length > QueuedDatagram::kInline) {
        datagram.large.reset(new (std::nothrow) unsigned char[length]);
        if (!datagram.large) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SendMsgToPeer", "Memory Allocation failed");
            return 0;
        }
    }
    EncodeHeader(hdr, datagram.Data());
    if (hdr.payloadLen != 0) std::memcpy(datagram.Data() + kHeaderSize, payload, hdr.payloadLen);
    queuedSends.fetch_add(1);
    try {
        boost::asio::post(ioService, SendTask{this, std::move(datagram), peer});
    } catch (...) {
        queuedSends.fetch_sub(1);
        throw;
    }
    return static_cast<unsigned int>(length);
}

unsigned int CIPCCommonImpl::SendToPeerNow(const IPC_TRANSPORT_HDR& hdr,
                                           const unsigned char* payload,
                                           const udp::endpoint& peer) {
    if (OnReceiverThread() || (hdr.payloadLen != 0 && payload == nullptr) ||
        hdr.payloadLen > kMaxPayload) {
        return SendToPeer(hdr, payload, peer);
    }
    {
        std::lock_guard<std::mutex> lock(socketMutex);
        if (isInitialized && queuedSends.load() == 0 && socket && socket->is_open()) {
            unsigned char head[kHeaderSize];
            EncodeHeader(hdr, head);
            const std::array<boost::asio::const_buffer, 2> buffers{
                boost::asio::buffer(head), boost::asio::buffer(payload, hdr.payloadLen)};
            sendNow(buffers, peer);
            return static_cast<unsigned int>(hdr.payloadLen + kHeaderSize);
        }
    }
    return SendToPeer(hdr, payload, peer);
}

void CIPCCommonImpl::SendAckOrRstToPeer(IPC_TRANSPORT_MSG_TYPE type,
                                        const IPC_TRANSPORT_MSG& received,
                                        const udp::endpoint& peer) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = 1;
    hdr.seqNum = received.hdr.seqNum;
    hdr.peerId = received.hdr.peerId;
    hdr.msgId = received.hdr.msgId;
    hdr.msgType = static_cast<std::uint32_t>(type);
    const IPC_TRANSPORT_MSG answer(hdr);
    if (SendMsgToPeer(answer, peer) == 0) {
        OV_LOG(LOG_LEVEL_WARNING, "CIPCCommonImpl::SendAckOrRstToPeer", "Sending ACK/RST Failed");
    }
}

void CIPCCommonImpl::Cleanup() {
    isInitialized = false;
    {
        std::lock_guard<std::mutex> lock(startMutex);
        isRecvThreadStarted = false;
    }
    // Runs after every task queued before it, so those datagrams still leave; nothing queued
    // later is sent.
    boost::asio::post(ioService, [this] {
        if (socket) {
            try {
                socket->cancel();
                socket->shutdown(udp::socket::shutdown_both);
            } catch (const boost::system::system_error& e) {
                // Shutting down an unconnected datagram socket reports ENOTCONN; harmless.
                if (e.code() != boost::asio::error::not_connected) {
                    OV_LOG(LOG_LEVEL_WARNING, "CIPCCommonImpl::Cleanup::<lambda>::operator ()",
                           "%s", e.what());
                }
            }
            boost::system::error_code ec;
            const std::lock_guard<std::mutex> lock(socketMutex);
            socket->close(ec);
        }
        work.reset();
        ioService.stop();
    });
    if (recvThread.joinable()) recvThread.join();
    const std::lock_guard<std::mutex> lock(socketMutex);
    socket.reset();
}
