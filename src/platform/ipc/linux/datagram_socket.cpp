#include "platform/ipc/datagram_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace ov::platform {

bool WaitDatagram(std::uintptr_t socket, std::chrono::microseconds timeout) {
    pollfd entry{};
    entry.fd = static_cast<int>(socket);
    entry.events = POLLIN;
    // Rounded up, so that a wait never ends before the time asked for.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    const int wait = ms < 0 ? 0 : (ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    const int ready = ::poll(&entry, 1, wait);
    // poll also wakes for POLLERR, so true means that ReadDatagram has something to report, which
    // may be an error.
    return ready > 0;
}

DatagramRead ReadDatagram(std::uintptr_t socket, char* buffer, std::size_t capacity,
                          std::size_t& length, std::uint32_t& address, std::uint16_t& port) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(static_cast<int>(socket), buffer, capacity, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        // Linux gives EAGAIN and EWOULDBLOCK one value; POSIX allows two.
#if EAGAIN == EWOULDBLOCK
        const bool wouldBlock = errno == EAGAIN;
#else
        const bool wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
#endif
        return wouldBlock ? DatagramRead::None : DatagramRead::Failed;
    }
    length = static_cast<std::size_t>(n);
    address = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
    port = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
    return DatagramRead::Read;
}

}  // namespace ov::platform
