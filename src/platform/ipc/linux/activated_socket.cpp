#include "platform/ipc/activated_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/foundation/error.h"

namespace ov::platform {

namespace {

constexpr int kFirstPassed = 3;  // SD_LISTEN_FDS_START
// More than any unit passes; a larger count is not believed.
constexpr unsigned int kMostPassed = 1024;

bool Decimal(const char* text, unsigned long& value) {
    if (text == nullptr || *text == '\0') return false;
    const std::string_view view(text);
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    return ec == std::errc{} && end == view.data() + view.size();
}

// How many descriptors were passed to this very process (0 when none, or to another one: a
// child that inherited the variables takes nothing).
unsigned int PassedCount() {
    unsigned long pid = 0;
    unsigned long count = 0;
    if (!Decimal(std::getenv("LISTEN_PID"), pid) || pid != static_cast<unsigned long>(::getpid()))
        return 0;
    if (!Decimal(std::getenv("LISTEN_FDS"), count) || count > kMostPassed) return 0;
    return static_cast<unsigned int>(count);
}

// Whether `fd` is an IPv4 datagram socket bound to 127.0.0.1 (and to `port`, unless 0).
bool LoopbackUdp(int fd, std::uint16_t port, std::uint16_t& boundPort) {
    int type = 0;
    int domain = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM)
        return false;
    size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_INET)
        return false;
    sockaddr_in bound{};
    size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0 ||
        bound.sin_family != AF_INET || ntohl(bound.sin_addr.s_addr) != INADDR_LOOPBACK)
        return false;
    boundPort = ntohs(bound.sin_port);
    return boundPort != 0 && (port == 0 || boundPort == port);
}

}  // namespace

std::error_code TakeActivatedUdpSocket(std::uint16_t port, std::intptr_t& socket,
                                       std::uint16_t& boundPort, unsigned int& passed) {
    static std::mutex mutex;
    static std::set<int> taken;
    const std::lock_guard<std::mutex> lock(mutex);
    passed = PassedCount();
    if (passed == 0) return make_error_code(errc::not_found);
    for (int fd = kFirstPassed; fd < kFirstPassed + static_cast<int>(passed); ++fd) {
        if (taken.count(fd) != 0 || !LoopbackUdp(fd, port, boundPort)) continue;
        // Ours from here on: a program this process starts does not inherit it.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) continue;
        taken.insert(fd);
        socket = fd;
        return {};
    }
    return make_error_code(errc::wrong_type);
}

}  // namespace ov::platform
