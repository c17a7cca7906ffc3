// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "support/udp_peer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace ovtest {

namespace asio = boost::asio;
using asio::ip::udp;

// Sends and receives datagrams over one IPv4 socket, turning Asio's asynchronous receive into a
// call with a time limit. The constructor opens and binds the socket, and the accessors report the
// outcome it stored. Recv starts a receive into the shared buffer and runs the io_context on the
// calling thread until a datagram comes or the deadline passes. The members are mutable because
// the const calls work on them, so two threads must not be in Recv at once.
struct UdpPeer::Impl {
    mutable asio::io_context io{1};
    mutable udp::socket socket{io};
    mutable Bytes buffer = Bytes(65536);  // one receive buffer, used by one thread
    bool bound = false;
    std::uint16_t port = 0;
};

// A failed open or bind throws nothing: bound stays false and port stays 0. The port is read back
// from the socket, since a request for port 0 gets its number from the system.
UdpPeer::UdpPeer(std::uint32_t address, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    boost::system::error_code ec;
    impl_->socket.open(udp::v4(), ec);
    if (!ec) impl_->socket.bind(udp::endpoint(asio::ip::address_v4(address), port), ec);
    if (ec) return;
    impl_->bound = true;
    impl_->port = impl_->socket.local_endpoint(ec).port();
}

UdpPeer::~UdpPeer() = default;

bool UdpPeer::ok() const {
    return impl_->bound;
}

std::uint16_t UdpPeer::port() const {
    return impl_->port;
}

void UdpPeer::SendTo(std::uint16_t port, const Bytes& bytes) const {
    SendTo(UdpEndpoint{kLoopback, port}, bytes);
}

// The error code is dropped, so a failed send shows up only as a datagram that the other side
// never gets.
void UdpPeer::SendTo(const UdpEndpoint& to, const Bytes& bytes) const {
    boost::system::error_code ec;
    impl_->socket.send_to(asio::buffer(bytes),
                          udp::endpoint(asio::ip::address_v4(to.address), to.port), 0, ec);
}

std::optional<Bytes> UdpPeer::Recv(std::chrono::milliseconds wait, UdpEndpoint* from) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::optional<Bytes> got;
        bool finished = false;
        udp::endpoint sender;
        // A context that ran out of work stays stopped, and without a restart the next run would
        // return at once.
        impl_->io.restart();
        impl_->socket.async_receive_from(asio::buffer(impl_->buffer), sender,
                                         [&](const boost::system::error_code& ec, std::size_t n) {
                                             finished = true;
                                             if (!ec)
                                                 got = Bytes(impl_->buffer.begin(),
                                                             impl_->buffer.begin() + n);
                                         });
        impl_->io.run_until(deadline);
        if (!finished) {
            // Time is up: end the receive (a datagram that came meanwhile still counts).
            boost::system::error_code ignored;
            // The handler writes to got, finished and sender by reference, so it has to run,
            // cancelled or not, before this round's locals go away.
            impl_->socket.cancel(ignored);
            impl_->io.restart();
            impl_->io.run();
        }
        if (got) {
            if (from != nullptr)
                *from = UdpEndpoint{sender.address().to_v4().to_uint(), sender.port()};
            return got;
        }
        // A receive error (a reported unreachable port, say) is no datagram: wait on.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
}

std::optional<Bytes> UdpPeer::Recv(std::chrono::milliseconds wait, unsigned short* fromPort) const {
    UdpEndpoint from;
    auto got = Recv(wait, &from);
    if (got && fromPort != nullptr) *fromPort = from.port;
    return got;
}

}  // namespace ovtest
