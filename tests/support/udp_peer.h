#pragma once
// Test support: a plain UDP socket on a loopback address, to play the other side of a link byte
// by byte. Asio's, so that the same tests run on both platforms.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ovtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

// An IPv4 address and port in host order.
struct UdpEndpoint {
    std::uint32_t address = kLoopback;
    std::uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

class UdpPeer {
public:
    // Bound to `address` and `port` (0: chosen by the system); ok() tells whether it bound.
    explicit UdpPeer(std::uint32_t address = kLoopback, std::uint16_t port = 0);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const;
    std::uint16_t port() const;

    // To `port` on 127.0.0.1, or to `to`.
    void SendTo(std::uint16_t port, const Bytes& bytes) const;
    void SendTo(const UdpEndpoint& to, const Bytes& bytes) const;
    // The next datagram within `wait`, with its sender in `from`.
    std::optional<Bytes> Recv(std::chrono::milliseconds wait = std::chrono::milliseconds(2000),
                              UdpEndpoint* from = nullptr) const;
    // The same with only the sender's port.
    std::optional<Bytes> Recv(std::chrono::milliseconds wait, unsigned short* fromPort) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovtest
