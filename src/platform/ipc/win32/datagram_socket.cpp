/*
 * Waits for and reads datagrams on a Winsock socket that the caller owns and passes as an integer.
 * Both functions go through Readable, which asks select() and removes nothing from the socket.
 * ReadDatagram asks with a zero timeout first, because the receive call itself could block.
 */
#include "platform/ipc/datagram_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace ov::platform {

namespace {

bool Readable(SOCKET s, std::chrono::microseconds timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // A negative timeout becomes 0, which makes select() a plain check.
    const long long us = timeout.count() < 0 ? 0 : timeout.count();
    timeval wait{};
    // Splits the time into whole seconds and the rest: 2500000 gives 2 s and 500000 us. The
    // seconds are capped to fit a long.
    wait.tv_sec = static_cast<long>(us / 1000000 > LONG_MAX ? LONG_MAX : us / 1000000);
    wait.tv_usec = static_cast<long>(us % 1000000);
    return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

}  // namespace

bool WaitDatagram(std::uintptr_t socket, std::chrono::microseconds timeout) {
    return Readable(static_cast<SOCKET>(socket), timeout);
}

DatagramRead ReadDatagram(std::uintptr_t socket, char* buffer, std::size_t capacity,
                          std::size_t& length, std::uint32_t& address, std::uint16_t& port) {
    const SOCKET s = static_cast<SOCKET>(socket);
    // The socket blocks: read only what select() says is there.
    if (!Readable(s, std::chrono::microseconds(0))) return DatagramRead::None;
    sockaddr_in from{};
    int fromLength = sizeof from;
    // Winsock takes the buffer size as an int, so a larger capacity is capped instead of turning
    // negative.
    const int n = ::recvfrom(s, buffer, capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity),
                             0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n == SOCKET_ERROR) return DatagramRead::Failed;
    length = static_cast<std::size_t>(n);
    address = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    port = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
    return DatagramRead::Read;
}

}  // namespace ov::platform
