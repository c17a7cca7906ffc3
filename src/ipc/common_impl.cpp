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
#include "platform/ipc/datagram_socket.h"

using namespace ov::ipc;

CIPCCommonImpl::CIPCCommonImpl(IPC_IDENTITY ownIdentity, OV_STATUSCODE& status,
                               unsigned short ownPort, std::intptr_t passedSocket)
    : m_identity(ownIdentity), m_passedSocket(passedSocket) {
    if (ownPort == 65535) {
        m_port = LookupIdentityPort(m_identity);
    } else {
        m_port = ownPort;
        StoreIdentityPort(m_identity, m_port);
    }
    m_recvBuffer.reset(new (std::nothrow) char[kMaxDatagram]);
    m_leadBuffer.reset(new (std::nothrow) char[kMaxDatagram]);
    if (!m_recvBuffer || !m_leadBuffer) {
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
        std::unique_lock<std::mutex> lock(m_startMutex);
        m_startCond.wait(lock, [this] { return m_isRecvThreadStarted; });
    }
    m_isInitialized = true;
    status = OV_S_OK;
}

CIPCCommonImpl::~CIPCCommonImpl() {
    if (m_isInitialized) Cleanup();
    // A failed construction may have left a thread that never ran the loop.
    if (m_recvThread.joinable()) {
        m_ioService.stop();
        m_recvThread.join();
    }
    // The socket must go before the loop it was made on.
    m_socket.reset();
}

void CIPCCommonImpl::ProcessIncomingMessage(const char*, std::size_t, const udp::endpoint&) {}

OV_STATUSCODE CIPCCommonImpl::SetupRecvSocketThread() {
    m_socket.reset(new (std::nothrow) udp::socket(m_ioService));
    if (!m_socket) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread",
               "Memory allocation failed");
        return OV_E_FAIL;
    }
    try {
        boost::system::error_code ec;
        if (m_passedSocket >= 0) {
            // Already bound by whoever passed it; ours from here on.
            m_socket->assign(udp::v4(),
                             static_cast<udp::socket::native_handle_type>(m_passedSocket), ec);
            m_passedSocket = -1;
        } else {
            m_socket->open(udp::v4(), ec);
            if (!ec) {
                m_socket->bind(udp::endpoint(boost::asio::ip::make_address_v4(m_ipAddress), m_port),
                               ec);
            }
        }
        if (ec) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread",
                   "Failed to open/bind to a port");
            m_ioService.stop();
            m_socket->close(ec);
            m_socket.reset();
            return OV_E_PORT_IN_USE;
        }
        m_boundPort = m_socket->local_endpoint().port();
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread", "%s", e.what());
        m_socket.reset();
        m_boundPort = 0;
        return OV_E_FAIL;
    }
    try {
        m_recvThread = std::thread([this] { RecvThreadProc(); });
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::SetupRecvSocketThread", "%s", e.what());
        m_ioService.stop();
        boost::system::error_code ec;
        m_socket->close(ec);
        m_socket.reset();
        m_boundPort = 0;
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

void CIPCCommonImpl::RecvThreadProc() {
    m_recvThreadId = std::this_thread::get_id();
    OV_LOG(LOG_LEVEL_INFO, "CIPCCommonImpl::RecvThreadProc", "Receiver Thread started");
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_isRecvThreadStarted = true;
    }
    m_startCond.notify_all();
    // An exception out of a handler (a callback that throws, say) is logged and the loop goes
    // on: the receive was re-armed before it propagated.
    while (!m_ioService.stopped()) {
        try {
            m_ioService.run();
        } catch (const std::exception& e) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::RecvThreadProc", "%s", e.what());
        } catch (...) {
            OV_LOG(LOG_LEVEL_ERROR, "CIPCCommonImpl::RecvThreadProc", "unknown exception");
        }
    }
    OV_LOG(LOG_LEVEL_INFO, "CIPCCommonImpl::RecvThreadProc", "Receiver Thread exitting");
    if (m_abandoned) {
        // The owner is gone; nothing waits for this thread, which frees what the owner left.
        m_recvThread.detach();
        delete this;
    }
}

bool CIPCCommonImpl::AbandonOnReceiverThread() {
    if (!OnReceiverThread()) return false;
    SilenceCallbacks();
    m_abandoned = true;
    m_ioService.stop();
    return true;
}

IIPCCallback& CIPCCommonImpl::NoCallbacks() {
    struct Silent final : IIPCCallback {
        void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
        void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
        void OnAckMsgRecv(unsigned int) override {}
    };
    static Silent silent;
    return silent;
}

void CIPCCommonImpl::StartReceiving(const IIPCCallback* callback, const char* owner,
                                    OV_STATUSCODE& status, bool now) {
    if (status != OV_S_OK) return;
    if (callback == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, owner, "ptrCallbackImpl is not set");
        status = OV_E_FAIL;
        Cleanup();
        return;
    }
    if (now) ReceiveFromNowOn();
}

void CIPCCommonImpl::ReceiveFromNowOn() {
    boost::asio::post(m_ioService, [this] { resume(); });
}

void CIPCCommonImpl::ProcessHandedMessage(const char* data, std::size_t length,
                                          const udp::endpoint& sender, int) {
    ProcessIncomingMessage(data, length, sender);
}

constexpr int kMaxFailedReads = 16;

// Where readability is told to the loop's own thread, the loop never keeps a receive pending
// in the socket: it would take the datagram a leading caller waits for. It waits for
// readability instead, and reads with the platform's non-waiting read, whoever reads. Where
// that wait would cost a hand-off of its own (kLoopReceivesInPlace), the loop keeps one
// receive pending into its buffer and no caller leads.
void CIPCCommonImpl::armReceive() {
    if (!m_socket || !m_socket->is_open()) return;
    if (ov::platform::kLoopReceivesInPlace) {
        m_socket->async_receive_from(boost::asio::buffer(m_recvBuffer.get(), kMaxDatagram),
                                     m_senderEndpoint,
                                     [this](const boost::system::error_code& error,
                                            std::size_t bytes) { onReceived(error, bytes); });
        return;
    }
    m_socket->async_wait(udp::socket::wait_read,
                         [this](const boost::system::error_code& error) { onReadable(error); });
}

void CIPCCommonImpl::onReceived(const boost::system::error_code& error, std::size_t bytes) {
    if (error == boost::asio::error::operation_aborted || !m_socket || !m_socket->is_open()) {
        std::lock_guard<std::mutex> lock(m_leadMutex);
        m_loopWaiting = false;
        return;
    }
    // A failed receive is reported and passed over, as drain does (Windows reports an earlier
    // send's unreachable peer that way, with datagrams behind it). The next receive is armed
    // only after the datagram was handled, as it lands in the same buffer; a handler that
    // threw still leaves one armed.
    try {
        OnReceive(error ? boost::system::error_code(boost::asio::error::fault) : error,
                  error ? 0 : bytes);
    } catch (...) {
        armReceive();
        throw;
    }
    armReceive();
}

void CIPCCommonImpl::onReadable(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || !m_socket || !m_socket->is_open()) return;
    {
        std::lock_guard<std::mutex> lock(m_leadMutex);
        m_loopWaiting = false;
        // A caller reads it; its step-down brings the loop back (resume).
        if (m_callerLeads) return;
        m_loopDraining = true;
        m_loopWaiting = true;
    }
    // Waiting again before reading: a datagram that comes after the last read still wakes
    // the loop.
    armReceive();
    drain();
}

void CIPCCommonImpl::resume() {
    runHanded();
    if (!m_socket || !m_socket->is_open()) return;
    bool arm = false;
    if (ov::platform::kLoopReceivesInPlace) {
        {
            std::lock_guard<std::mutex> lock(m_leadMutex);
            arm = !m_loopWaiting;
            m_loopWaiting = true;
        }
        if (arm) armReceive();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_leadMutex);
        if (m_callerLeads || m_loopDraining) return;
        m_loopDraining = true;
        arm = !m_loopWaiting;
        m_loopWaiting = true;
    }
    if (arm) armReceive();
    // Whatever came while a caller read, or before the first wait, has woken no one.
    drain();
}

void CIPCCommonImpl::drain() {
    // loopDraining is set: no caller reads until it is cleared.
    const auto done = [this] {
        std::lock_guard<std::mutex> lock(m_leadMutex);
        m_loopDraining = false;
    };
    try {
        runHanded();
        // Failed reads are reported and passed over (Windows reports an earlier send's
        // unreachable peer that way, with datagrams behind it); a socket that does nothing but
        // fail is left until it next wakes the loop.
        int failures = 0;
        while (m_socket && m_socket->is_open() && failures < kMaxFailedReads) {
            std::size_t length = 0;
            std::uint32_t address = 0;
            std::uint16_t from = 0;
            const ov::platform::DatagramRead read =
                ov::platform::ReadDatagram(static_cast<std::uintptr_t>(m_socket->native_handle()),
                                           m_recvBuffer.get(), kMaxDatagram, length, address, from);
            if (read == ov::platform::DatagramRead::None) break;
            if (read == ov::platform::DatagramRead::Failed) {
                ++failures;
                OnReceive(boost::asio::error::fault, 0);
                continue;
            }
            failures = 0;
            m_senderEndpoint = udp::endpoint(boost::asio::ip::address_v4(address), from);
            OnReceive(boost::system::error_code(), length);
        }
    } catch (...) {
        // A handler that threw: the rest is read on the next turn of the loop.
        done();
        boost::asio::post(m_ioService, [this] { resume(); });
        throw;
    }
    done();
}

void CIPCCommonImpl::OnReceive(const boost::system::error_code&, std::size_t bytes) {
    if (bytes != 0) ProcessIncomingMessage(m_recvBuffer.get(), bytes, m_senderEndpoint);
}

bool CIPCCommonImpl::beginLead() {
    // The loop's pending receive would take what a caller waits for.
    if (ov::platform::kLoopReceivesInPlace) return false;
    if (!m_isInitialized || !m_socket || !m_socket->is_open() || !m_leadBuffer) return false;
    std::lock_guard<std::mutex> lock(m_leadMutex);
    if (m_callerLeads || m_loopDraining || m_barriersPending != 0) return false;
    m_callerLeads = true;
    return true;
}

bool CIPCCommonImpl::readForCaller(std::chrono::steady_clock::time_point until, std::size_t& length,
                                   udp::endpoint& sender) {
    const auto handle = static_cast<std::uintptr_t>(m_socket->native_handle());
    for (;;) {
        std::uint32_t address = 0;
        std::uint16_t from = 0;
        const ov::platform::DatagramRead read = ov::platform::ReadDatagram(
            handle, m_leadBuffer.get(), kMaxDatagram, length, address, from);
        if (read == ov::platform::DatagramRead::Read) {
            sender = udp::endpoint(boost::asio::ip::address_v4(address), from);
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        if (read == ov::platform::DatagramRead::None &&
            !ov::platform::WaitDatagram(
                handle, std::chrono::duration_cast<std::chrono::microseconds>(until - now))) {
            return false;
        }
    }
}

void CIPCCommonImpl::handOn(std::size_t length, const udp::endpoint& sender, const Taking& taking) {
    std::lock_guard<std::mutex> lock(m_leadMutex);
    std::vector<char> bytes;
    if (!m_spareBuffers.empty()) {
        bytes = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
    }
    // Without memory for it the datagram is lost, as one the socket had no room for would be.
    try {
        bytes.assign(m_leadBuffer.get(), m_leadBuffer.get() + length);
        m_handed.push_back(HandedDatagram{std::move(bytes), sender, taking.note, taking.stepDown});
        if (taking.stepDown) ++m_barriersPending;
    } catch (const std::bad_alloc&) {
    }
}

void CIPCCommonImpl::runHanded() {
    constexpr std::size_t kSpareBuffers = 8;
    for (;;) {
        HandedDatagram next;
        {
            std::lock_guard<std::mutex> lock(m_leadMutex);
            if (m_handedHead == m_handed.size()) return;
            next = std::move(m_handed[m_handedHead++]);
            if (m_handedHead == m_handed.size()) {
                m_handed.clear();
                m_handedHead = 0;
            }
        }
        const auto finished = [this, &next] {
            std::lock_guard<std::mutex> lock(m_leadMutex);
            if (next.barrier) --m_barriersPending;
            if (m_spareBuffers.size() < kSpareBuffers)
                m_spareBuffers.push_back(std::move(next.bytes));
        };
        try {
            ProcessHandedMessage(next.bytes.data(), next.bytes.size(), next.sender, next.note);
        } catch (...) {
            finished();
            boost::asio::post(m_ioService, [this] { resume(); });
            throw;
        }
        finished();
    }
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
        return allocator_type(&self->m_spareTaskBlock.block);
    }
    void operator()() const {
        self->sendNow(boost::asio::buffer(datagram.Data(), datagram.length), peer);
        self->m_queuedSends.fetch_sub(1);
    }
};

// A leading caller's step-down, run on the receiver thread; its memory is reused as a send
// task's is.
struct CIPCCommonImpl::ResumeTask {
    using allocator_type = SendTaskAllocator<void>;
    CIPCCommonImpl* self;

    allocator_type get_allocator() const noexcept {
        return allocator_type(&self->m_spareResumeBlock.block);
    }
    void operator()() const { self->resume(); }
};

void CIPCCommonImpl::endLead() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_leadMutex);
        m_callerLeads = false;
        // A loop still waiting has seen nothing come meanwhile; one that stopped waiting, or
        // datagrams read for it, need the receiver thread.
        wake = m_handedHead != m_handed.size() || !m_loopWaiting;
    }
    // The receiver thread takes what was read, then reads the socket again.
    if (wake) boost::asio::post(m_ioService, ResumeTask{this});
}

template <typename Buffers>
void CIPCCommonImpl::sendNow(const Buffers& buffers, const udp::endpoint& peer) {
    if (m_socket && m_socket->is_open()) {
        boost::system::error_code ec;
        m_socket->send_to(buffers, peer, 0, ec);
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
    m_queuedSends.fetch_add(1);
    try {
        boost::asio::post(m_ioService, SendTask{this, std::move(datagram), peer});
    } catch (...) {
        m_queuedSends.fetch_sub(1);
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
        const std::shared_lock<std::shared_mutex> lock(m_socketMutex);
        if (m_isInitialized && m_queuedSends.load() == 0 && m_socket && m_socket->is_open()) {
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
                                        const udp::endpoint& peer, std::uint16_t key) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = 1;
    hdr.seqNum = received.hdr.seqNum;
    hdr.peerId = received.hdr.peerId;
    hdr.reserved = key;
    hdr.msgId = received.hdr.msgId;
    hdr.msgType = static_cast<std::uint32_t>(type);
    const IPC_TRANSPORT_MSG answer(hdr);
    if (SendMsgToPeer(answer, peer) == 0) {
        OV_LOG(LOG_LEVEL_WARNING, "CIPCCommonImpl::SendAckOrRstToPeer", "Sending ACK/RST Failed");
    }
}

void CIPCCommonImpl::Cleanup() {
    m_isInitialized = false;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_isRecvThreadStarted = false;
    }
    // Runs after every task queued before it, so those datagrams still leave; nothing queued
    // later is sent.
    boost::asio::post(m_ioService, [this] {
        if (m_socket) {
            try {
                m_socket->cancel();
                m_socket->shutdown(udp::socket::shutdown_both);
            } catch (const boost::system::system_error& e) {
                // Shutting down an unconnected datagram socket reports ENOTCONN; harmless.
                if (e.code() != boost::asio::error::not_connected) {
                    OV_LOG(LOG_LEVEL_WARNING, "CIPCCommonImpl::Cleanup::<lambda>::operator ()",
                           "%s", e.what());
                }
            }
            boost::system::error_code ec;
            const std::lock_guard<std::shared_mutex> lock(m_socketMutex);
            m_socket->close(ec);
        }
        m_work.reset();
        m_ioService.stop();
    });
    if (m_recvThread.joinable()) m_recvThread.join();
    const std::lock_guard<std::shared_mutex> lock(m_socketMutex);
    m_socket.reset();
}
