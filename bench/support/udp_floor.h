#pragma once
// The floor the messaging benchmarks stand beside: plain UDP on loopback with blocking
// sockets, one datagram each way between two threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <thread>

namespace ovbench {

// A UDP socket bound to 127.0.0.1 on a free port, which is written to `port`.
inline int BoundUdp(unsigned short* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

inline void ConnectUdp(int fd, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

class RawPingPong {
public:
    explicit RawPingPong(std::size_t datagram) : datagram_(datagram) {
        unsigned short pa = 0, pb = 0;
        a_ = BoundUdp(&pa);
        b_ = BoundUdp(&pb);
        ConnectUdp(a_, pb);
        ConnectUdp(b_, pa);
        echo_ = std::thread([this] {
            char buf[256];
            for (;;) {
                const ssize_t n = ::recv(b_, buf, sizeof buf, 0);
                if (n <= 1) return;  // the one-byte datagram ends it
                ::send(b_, buf, static_cast<std::size_t>(n), 0);
            }
        });
    }
    ~RawPingPong() {
        const char stop = 0;
        ::send(a_, &stop, 1, 0);
        echo_.join();
        ::close(a_);
        ::close(b_);
    }
    RawPingPong(const RawPingPong&) = delete;
    RawPingPong& operator=(const RawPingPong&) = delete;

    void Once() {
        char buf[256];
        std::memset(buf, 1, datagram_);
        ::send(a_, buf, datagram_, 0);
        ::recv(a_, buf, sizeof buf, 0);
    }

private:
    std::size_t datagram_;
    int a_ = -1, b_ = -1;
    std::thread echo_;
};

// The floor of many clients on one server: one socket answered by one thread, as one IPC
// server answers all its clients, each client a blocking socket of its own.
class RawEchoServer {
public:
    RawEchoServer() {
        fd_ = BoundUdp(&port_);
        echo_ = std::thread([this] {
            char buf[256];
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n =
                    ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 1) return;  // the one-byte datagram ends it
                ::sendto(fd_, buf, static_cast<std::size_t>(n), 0,
                         reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~RawEchoServer() {
        unsigned short p = 0;
        const int stopper = BoundUdp(&p);
        ConnectUdp(stopper, port_);
        const char stop = 0;
        ::send(stopper, &stop, 1, 0);
        echo_.join();
        ::close(stopper);
        ::close(fd_);
    }
    RawEchoServer(const RawEchoServer&) = delete;
    RawEchoServer& operator=(const RawEchoServer&) = delete;
    unsigned short port() const { return port_; }

    // One client of the server.
    class Client {
    public:
        Client(unsigned short server, std::size_t datagram) : datagram_(datagram) {
            unsigned short p = 0;
            fd_ = BoundUdp(&p);
            ConnectUdp(fd_, server);
        }
        ~Client() { ::close(fd_); }
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        void Once() {
            char buf[256];
            std::memset(buf, 1, datagram_);
            ::send(fd_, buf, datagram_, 0);
            ::recv(fd_, buf, sizeof buf, 0);
        }

    private:
        std::size_t datagram_;
        int fd_ = -1;
    };

private:
    int fd_ = -1;
    unsigned short port_ = 0;
    std::thread echo_;
};

}  // namespace ovbench
