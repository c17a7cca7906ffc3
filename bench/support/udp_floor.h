#pragma once
// The floor the messaging benchmarks stand beside: plain UDP on loopback with blocking
// sockets, one datagram each way between two threads. The same on Winsock for the Windows
// build's round trip (the caller has started Winsock).
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>
#include <thread>

namespace ovbench {

#if defined(_WIN32)
using UdpSocket = SOCKET;
using AddressLength = int;
inline UdpSocket NewUdp() {
    return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}
inline void CloseUdp(UdpSocket s) {
    ::closesocket(s);
}
inline int SendUdp(UdpSocket s, const char* data, std::size_t n) {
    return ::send(s, data, static_cast<int>(n), 0);
}
#else
using UdpSocket = int;
using AddressLength = socklen_t;
inline UdpSocket NewUdp() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
inline void CloseUdp(UdpSocket s) {
    ::close(s);
}
inline ssize_t SendUdp(UdpSocket s, const char* data, std::size_t n) {
    return ::send(s, data, n, 0);
}
#endif

// One datagram of `datagram` bytes (at most 256) out of the connected socket `s`, and the
// answer back.
inline void PingOnce(UdpSocket s, std::size_t datagram) {
    char buf[256];
    std::memset(buf, 1, datagram);
    SendUdp(s, buf, datagram);
    ::recv(s, buf, sizeof buf, 0);
}

// A UDP socket bound to 127.0.0.1 on a free port, which is written to `port`.
inline UdpSocket BoundUdp(unsigned short* port) {
    const UdpSocket fd = NewUdp();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    AddressLength len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

inline void ConnectUdp(UdpSocket fd, unsigned short port) {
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
                const auto n = ::recv(b_, buf, sizeof buf, 0);
                if (n <= 1) return;  // the one-byte datagram ends it
                SendUdp(b_, buf, static_cast<std::size_t>(n));
            }
        });
    }
    ~RawPingPong() {
        const char stop = 0;
        SendUdp(a_, &stop, 1);
        echo_.join();
        CloseUdp(a_);
        CloseUdp(b_);
    }
    RawPingPong(const RawPingPong&) = delete;
    RawPingPong& operator=(const RawPingPong&) = delete;

    void Once() { PingOnce(a_, datagram_); }

private:
    std::size_t datagram_;
    UdpSocket a_ = static_cast<UdpSocket>(-1), b_ = static_cast<UdpSocket>(-1);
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
                AddressLength len = sizeof from;
                const auto n =
                    ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 1) return;  // the one-byte datagram ends it
                ::sendto(fd_, buf, n, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~RawEchoServer() {
        unsigned short p = 0;
        const UdpSocket stopper = BoundUdp(&p);
        ConnectUdp(stopper, port_);
        const char stop = 0;
        SendUdp(stopper, &stop, 1);
        echo_.join();
        CloseUdp(stopper);
        CloseUdp(fd_);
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
        ~Client() { CloseUdp(fd_); }
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        void Once() { PingOnce(fd_, datagram_); }

    private:
        std::size_t datagram_;
        UdpSocket fd_ = static_cast<UdpSocket>(-1);
    };

private:
    UdpSocket fd_ = static_cast<UdpSocket>(-1);
    unsigned short port_ = 0;
    std::thread echo_;
};

}  // namespace ovbench
