#pragma once
// Shared pieces of the IPC tests: a callback that records what it is told, a raw UDP socket
// on loopback to play the other side byte by byte, and datagram builders.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"

namespace ipctest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Event {
    enum Kind { State, Msg, Ack } kind = State;
    IPC_IDENTITY peer{};
    unsigned short peerId = 0;
    IPC_CONN_STATE state = IPC_DISCONNECTED;
    IPC_MESSAGE_TYPE type = IPC_MSG_INVALID;
    unsigned int messageId = 0;
    unsigned int notifyMask = 0;
    Bytes payload;
};

// Records every callback; an optional hook runs inside OnMsgRecv (on the receiver thread).
class Recorder : public IIPCCallback {
public:
    ~Recorder() override = default;
    using Hook = std::function<void(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short)>;
    // Installs a hook that OnMsgRecv runs instead of recording.
    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(m_);
        hook_ = std::move(hook);
    }

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        Event e;
        e.kind = Event::State;
        e.peer = peer;
        e.peerId = peerId;
        e.state = state;
        push(std::move(e));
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
        Event e;
        e.kind = Event::Msg;
        e.peer = peer;
        e.peerId = peerId;
        e.type = m.type;
        e.messageId = m.messageId;
        e.notifyMask = m.notifyMask;
        if (m.payloadLen != 0) e.payload.assign(m.payload, m.payload + m.payloadLen);
        push(std::move(e));
    }
    void OnAckMsgRecv(unsigned int messageId) override {
        Event e;
        e.kind = Event::Ack;
        e.messageId = messageId;
        push(std::move(e));
    }

    // The next event of `kind` (events of other kinds before it are kept), within `wait`.
    std::optional<Event> Next(Event::Kind kind, std::chrono::milliseconds wait = 3000ms) {
        std::unique_lock<std::mutex> lock(m_);
        std::optional<Event> out;
        cv_.wait_for(lock, wait, [&] {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if (it->kind == kind) {
                    out = std::move(*it);
                    events_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return out;
    }
    std::size_t Count(Event::Kind kind) {
        std::lock_guard<std::mutex> lock(m_);
        std::size_t n = 0;
        for (const Event& e : events_) n += e.kind == kind ? 1 : 0;
        return n;
    }

private:
    void push(Event e) {
        {
            std::lock_guard<std::mutex> lock(m_);
            events_.push_back(std::move(e));
        }
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    Hook hook_;
};

// A plain UDP socket on 127.0.0.1 (or another loopback address) with a system-chosen port
// unless one is given.
class RawPeer {
public:
    explicit RawPeer(std::uint32_t address = INADDR_LOOPBACK, unsigned short port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("raw peer: bind failed");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    unsigned short port() const { return port_; }
    int fd() const { return fd_; }

    void SendTo(unsigned short port, const Bytes& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram within `wait`; `from` receives the sender's port.
    std::optional<Bytes> Recv(std::chrono::milliseconds wait = 2000ms,
                              unsigned short* from = nullptr) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0,
                                     reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) return std::nullopt;
        if (from != nullptr) *from = ntohs(a.sin_port);
        return Bytes(buffer_.begin(), buffer_.begin() + n);
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
    mutable Bytes buffer_ = Bytes(65536);  // one receive buffer, used by one thread
};

inline Bytes Datagram(std::uint16_t seq, std::uint16_t peerId, std::uint32_t type,
                      std::uint32_t mask, std::uint32_t msgId, const Bytes& payload = {},
                      std::uint16_t version = 1) {
    IPC_TRANSPORT_HDR h;
    h.version = version;
    h.seqNum = seq;
    h.peerId = peerId;
    h.msgType = type;
    h.notifyMask = mask;
    h.msgId = msgId;
    h.payloadLen = static_cast<std::uint32_t>(payload.size());
    Bytes out(kIpcHeaderSize);
    EncodeHeader(h, out.data());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes IdentRecord(std::uint16_t peerId, std::uint32_t identity, std::uint32_t mask,
                         std::uint16_t reserved = 0) {
    IPC_IDENTIFICATION_INFO r;
    r.peerId = peerId;
    r.reserved = reserved;
    r.identity = identity;
    r.notifyMask = mask;
    Bytes out(kIpcIdentificationSize);
    EncodeIdentification(r, out.data());
    return out;
}

inline IPC_TRANSPORT_HDR Header(const Bytes& b) {
    if (b.size() < kIpcHeaderSize) throw std::runtime_error("short datagram");
    return DecodeHeader(b.data());
}

inline IPC_IDENTIFICATION_INFO Record(const Bytes& b) {
    if (b.size() != kIpcHeaderSize + kIpcIdentificationSize)
        throw std::runtime_error("not an identification datagram");
    return DecodeIdentification(b.data() + kIpcHeaderSize);
}

inline IPC_MESSAGE MakeMessage(IPC_MESSAGE_TYPE type, unsigned int id, const Bytes& payload,
                               unsigned int mask = 0) {
    IPC_MESSAGE m;
    m.type = type;
    m.messageId = id;
    m.notifyMask = mask;
    m.payloadLen = static_cast<unsigned int>(payload.size());
    if (!payload.empty()) {
        m.payload = new unsigned char[payload.size()];
        std::memcpy(m.payload, payload.data(), payload.size());
    }
    return m;
}

// A connected raw client of `server`: sends the identification request, reads the ack and
// the answer and, as a client does, acknowledges an acceptance with its new identifier.
// Returns the assigned peer identifier (0 when refused).
inline std::uint16_t IdentifyRaw(const RawPeer& raw, unsigned short serverPort,
                                 std::uint32_t identity, std::uint32_t mask = 0xFFFFFFFF,
                                 bool acknowledge = true) {
    raw.SendTo(serverPort,
               Datagram(7, 0, eIDENTIFICATION_REQ, 0, 0, IdentRecord(0, identity, mask)));
    auto ack = raw.Recv();
    auto rsp = raw.Recv();
    if (!ack || !rsp) throw std::runtime_error("no identification answer");
    const IPC_IDENTIFICATION_INFO r = Record(*rsp);
    if (r.identity == IPC_IDENTITY_NONE) return 0;
    if (acknowledge) raw.SendTo(serverPort, Datagram(Header(*rsp).seqNum, r.peerId, eACK_MSG, 0, 0));
    return r.peerId;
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

// Waits until `pred` holds, up to `wait`.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds wait = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace ipctest
