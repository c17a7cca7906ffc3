#pragma once
// Test support (Linux): where LogCapture reads the logger's real records from. A LogSource binds
// its own journal socket at a fresh path and points OVRUNTIME_JOURNAL_SOCKET at it before the
// process-wide logger is installed (which happens once per process; CTest runs every test case
// in a process of its own). A thread of its own takes each datagram as it arrives: a datagram
// socket's queue holds only net.unix.max_dgram_qlen of them (10 by default), and the library
// drops a record rather than block, so a test that reads only when it looks would lose records
// written in a burst.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/env.h"
#include "support/event_queue.h"
#include "support/log_record.h"

namespace ovtest {

// Parses one datagram of the journal's native protocol.
inline std::map<std::string, std::string> ParseJournalDatagram(const std::string& d) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    while (i < d.size()) {
        const std::size_t nl = d.find('\n', i);
        const std::size_t eq = d.find('=', i);
        if (nl == std::string::npos) throw std::runtime_error("unterminated journal field");
        if (eq != std::string::npos && eq < nl) {
            out[d.substr(i, eq - i)] = d.substr(eq + 1, nl - eq - 1);
            i = nl + 1;
        } else {
            const std::string key = d.substr(i, nl - i);
            if (nl + 9 > d.size()) throw std::runtime_error("short binary journal field");
            std::uint64_t n = 0;
            for (int b = 0; b < 8; ++b)
                n |= static_cast<std::uint64_t>(static_cast<unsigned char>(d[nl + 1 + b]))
                     << (8 * b);
            const std::size_t start = nl + 9;
            if (start + n + 1 > d.size()) throw std::runtime_error("binary journal field overruns");
            out[key] = d.substr(start, n);
            i = start + n + 1;
        }
    }
    return out;
}

class LogSource {
public:
    LogSource() {
        char dir[] = "/tmp/ovlogXXXXXX";
        if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        path_ = dir_ + "/journal";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot bind the log socket");
        int size = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        journal_.emplace("OVRUNTIME_JOURNAL_SOCKET", path_);
        reader_ = std::thread([this] { Read(); });
    }
    ~LogSource() {
        stop_ = true;
        reader_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

    const std::string& path() const { return path_; }

    // The next datagram as it arrived, or nullopt when none arrives within `wait`.
    std::optional<std::string> NextRaw(
        std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        return datagrams_.Next(wait);
    }

    // The next record, or nullopt when none arrives within `wait`.
    std::optional<LogRecord> Next(
        std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        auto raw = NextRaw(wait);
        if (!raw) return std::nullopt;
        return LogRecord{ParseJournalDatagram(*raw)};
    }

private:
    // The reader thread: every datagram into the queue, until the destructor stops it.
    void Read() {
        std::string buf(1 << 16, '\0');
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
            if (n >= 0) datagrams_.Push(buf.substr(0, static_cast<std::size_t>(n)));
        }
    }

    std::string dir_;
    std::string path_;
    int fd_ = -1;
    EventQueue<std::string> datagrams_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::optional<ScopedEnv> journal_;  // the library's journal socket, while this one is bound
};

}  // namespace ovtest
