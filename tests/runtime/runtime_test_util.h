#pragma once
// Shared pieces of the runtime tests: the process's log capture, a raw UDP socket on loopback
// that plays the runtime service byte by byte, and bounded waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace rttest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The logger's records, read as they come by a thread of their own: the kernel queues only a
// few datagrams on a local socket, and the logger drops what does not fit.
class LogBook {
public:
    LogBook() : reader_([this] { run(); }) {}
    ~LogBook() {
        stop_ = true;
        reader_.join();
    }
    LogBook(const LogBook&) = delete;
    LogBook& operator=(const LogBook&) = delete;

    // The first record after the last match whose text contains `needle`, within `wait`.
    std::optional<ovtest::LogRecord> WaitFor(const std::string& needle,
                                             std::chrono::milliseconds wait = 3000ms) {
        std::unique_lock<std::mutex> lock(m_);
        std::optional<ovtest::LogRecord> found;
        cv_.wait_for(lock, wait, [&] {
            for (; scanned_ < records_.size(); ++scanned_) {
                if (records_[scanned_].text().find(needle) != std::string::npos) {
                    found = records_[scanned_];
                    cursor_ = ++scanned_;
                    return true;
                }
            }
            return false;
        });
        if (!found) scanned_ = cursor_;
        return found;
    }
    // Number of records so far whose text contains `needle`, after `quiet` without news.
    std::size_t Count(const std::string& needle, std::chrono::milliseconds quiet = 300ms) {
        std::this_thread::sleep_for(quiet);
        std::lock_guard<std::mutex> lock(m_);
        std::size_t n = 0;
        for (std::size_t i = mark_; i < records_.size(); ++i)
            if (records_[i].text().find(needle) != std::string::npos) ++n;
        return n;
    }
    std::string Dump() {
        std::lock_guard<std::mutex> lock(m_);
        std::string out;
        for (std::size_t i = 0; i < records_.size(); ++i)
            out += std::to_string(i) + ": " + records_[i].text() + "\n";
        return out + "cursor " + std::to_string(cursor_) + " scanned " + std::to_string(scanned_);
    }
    // Count and WaitFor look only at records from here on.
    void Mark() {
        std::lock_guard<std::mutex> lock(m_);
        mark_ = cursor_ = scanned_ = records_.size();
    }

private:
    void run() {
        while (!stop_) {
            auto r = capture_.Next(50ms);
            if (!r) continue;
            // Empty the socket before taking the lock: a burst must not find it full.
            std::vector<ovtest::LogRecord> batch;
            batch.push_back(std::move(*r));
            while (auto more = capture_.Next(0ms)) batch.push_back(std::move(*more));
            std::lock_guard<std::mutex> lock(m_);
            for (auto& b : batch) records_.push_back(std::move(b));
            cv_.notify_all();
        }
    }

    ovtest::LogCapture capture_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<ovtest::LogRecord> records_;
    std::size_t cursor_ = 0, scanned_ = 0, mark_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The logger is installed once per process, so every test of the process shares one book.
inline LogBook& Logs() {
    static LogBook book;
    return book;
}

// Polls `done` every few milliseconds for up to `limit`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t GetLe(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= static_cast<std::uint32_t>(b[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}

// Transport types of the datagram header.
enum WireType : std::uint32_t {
    kIdentReq = 1,
    kIdentRsp = 2,
    kAck = 3,
    kRst = 4,
    kReq = 5,
    kRsp = 6,
    kNotify = 7,
    kHeartbeat = 8,
    kHeartbeatAck = 9,
};

// One datagram: the 24-byte little-endian header and the payload.
struct Datagram {
    std::uint16_t version = 1;
    std::uint16_t seqNum = 0;
    std::uint16_t peerId = 0;
    std::uint32_t msgType = 0;
    std::uint32_t notifyMask = 0;
    std::uint32_t msgId = 0;
    Bytes payload;
    sockaddr_in from{};

    Bytes Encode() const {
        Bytes b(24 + payload.size(), 0);
        PutLe(b, 0, version, 2);
        PutLe(b, 2, seqNum, 2);
        PutLe(b, 4, peerId, 2);
        PutLe(b, 8, msgType, 4);
        PutLe(b, 12, notifyMask, 4);
        PutLe(b, 16, msgId, 4);
        PutLe(b, 20, payload.size(), 4);
        std::copy(payload.begin(), payload.end(), b.begin() + 24);
        return b;
    }
    static std::optional<Datagram> Decode(const Bytes& b) {
        if (b.size() < 24) return std::nullopt;
        Datagram d;
        d.version = static_cast<std::uint16_t>(GetLe(b, 0, 2));
        d.seqNum = static_cast<std::uint16_t>(GetLe(b, 2, 2));
        d.peerId = static_cast<std::uint16_t>(GetLe(b, 4, 2));
        d.msgType = GetLe(b, 8, 4);
        d.notifyMask = GetLe(b, 12, 4);
        d.msgId = GetLe(b, 16, 4);
        const std::uint32_t len = GetLe(b, 20, 4);
        if (len != b.size() - 24) return std::nullopt;
        d.payload.assign(b.begin() + 24, b.end());
        return d;
    }
};

inline Bytes U32(std::uint32_t v) {
    Bytes b(4);
    PutLe(b, 0, v, 4);
    return b;
}

// A UDP socket on 127.0.0.1 (port 0: chosen by the system).
class RawPeer {
public:
    explicit RawPeer(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::uint16_t port() const { return port_; }

    void SendTo(const Datagram& d, const sockaddr_in& to) {
        const Bytes b = d.Encode();
        ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // The next datagram within `wait` (one that does not parse is skipped).
    std::optional<Datagram> Receive(std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            Bytes b(65536);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) return std::nullopt;
            b.resize(static_cast<std::size_t>(n));
            auto d = Datagram::Decode(b);
            if (!d) continue;
            d->from = from;
            return d;
        }
    }

    // The next datagram of `type`, skipping others.
    std::optional<Datagram> ReceiveType(std::uint32_t type,
                                        std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto d = Receive(left);
            if (!d) return std::nullopt;
            if (d->msgType == type) return d;
        }
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The runtime service played by hand: accepts identification, then answers as told.
class FakeService {
public:
    static constexpr std::uint16_t kPeerId = 0x1234;

    FakeService() {
        // The runtime client takes the service's port from this setting when it starts.
        ::setenv("OVRUNTIME_SERVICE_PORT", std::to_string(sock.port()).c_str(), 1);
    }

    // Waits for the client's identification request and returns it (not answered yet).
    std::optional<Datagram> AwaitIdentification() {
        auto d = sock.ReceiveType(kIdentReq);
        if (d) client = d->from;
        return d;
    }
    // Acknowledges `request` and accepts it (identity 2), or refuses it (identity 9).
    void AnswerIdentification(const Datagram& request, bool accept = true) {
        Datagram ack;
        ack.seqNum = request.seqNum;
        ack.msgType = kAck;
        sock.SendTo(ack, client);
        Datagram rsp = request;
        rsp.msgType = kIdentRsp;
        rsp.seqNum = static_cast<std::uint16_t>(request.seqNum + 1);
        PutLe(rsp.payload, 0, accept ? kPeerId : 0, 2);
        PutLe(rsp.payload, 4, accept ? 2 : 9, 4);
        sock.SendTo(rsp, client);
    }
    // Identification accepted in one go.
    bool Accept() {
        auto d = AwaitIdentification();
        if (!d) return false;
        AnswerIdentification(*d);
        return true;
    }
    // The next request of the client, acknowledged.
    std::optional<Datagram> AwaitRequest(std::chrono::milliseconds wait = 3000ms) {
        auto d = sock.ReceiveType(kReq, wait);
        if (!d) return d;
        Datagram ack;
        ack.seqNum = d->seqNum;
        ack.peerId = d->peerId;
        ack.msgId = d->msgId;
        ack.msgType = kAck;
        sock.SendTo(ack, client);
        return d;
    }
    void Respond(std::uint32_t msgId, Bytes payload) {
        Datagram rsp;
        rsp.msgType = kRsp;
        rsp.msgId = msgId;
        rsp.payload = std::move(payload);
        sock.SendTo(rsp, client);
    }
    void Reset() {
        Datagram rst;
        rst.msgType = kRst;
        sock.SendTo(rst, client);
    }

    RawPeer sock;
    sockaddr_in client{};
};

}  // namespace rttest
