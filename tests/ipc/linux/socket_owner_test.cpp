// The owner lookup against real sockets of this process and of another user, bound to
// 127.0.0.1 and to 0.0.0.0, looked up from 127.0.0.1 and from another loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/ipc/socket_owner.h"
#include "support/linux/other_user.h"

namespace {

using ov::platform::SocketOwner;
using ov::platform::UdpAddress;

// Checks that a loopback UDP port can be traced to the user and socket inode behind it, and that
// user and group names resolve to decimal id strings. BindUdp opens a socket and hands back the
// port and inode the system gave it, which are the expected values for UdpSocketOwner. The socket
// has to stay open during a lookup that should succeed, whether this process or a child running as
// another user holds it.
constexpr uid_t kNobody = 65534;

// In this process or a child: a UDP socket bound to `address` (and to the device `device`
// when it is given), its port and inode.
int BindUdp(std::uint32_t address, std::uint16_t& port, std::uint64_t& inode,
            const char* device = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (device != nullptr &&
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)) != 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof a;
    struct stat st {};
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::fstat(fd, &st) != 0)
        return -1;
    port = ntohs(a.sin_port);
    inode = st.st_ino;
    return fd;
}

struct Case {
    const char* what;
    std::uint32_t bound;   // the socket's bind address
    std::uint32_t remote;  // who looks
    bool otherUser;
    const char* device = nullptr;  // SO_BINDTODEVICE (needs root)
};

}  // namespace

TEST(SocketOwner, FindsTheUserAndSocketBehindALoopbackPort) {
    const Case cases[] = {
        {"own, 127.0.0.1, seen from 127.0.0.1", INADDR_LOOPBACK, INADDR_LOOPBACK, false},
        {"own, 0.0.0.0, seen from 127.0.0.1", INADDR_ANY, INADDR_LOOPBACK, false},
        {"own, 127.0.0.1, seen from 127.20.1.2", INADDR_LOOPBACK, 0x7F140102, false},
        {"nobody, 127.0.0.1, seen from 127.0.0.1", INADDR_LOOPBACK, INADDR_LOOPBACK, true},
        {"nobody, 0.0.0.0, seen from 127.21.3.4", INADDR_ANY, 0x7F150304, true},
        // Bound to the device datagrams to 127.0.0.1 arrive on: found like any other.
        {"own, 127.0.0.1 on device lo", INADDR_LOOPBACK, INADDR_LOOPBACK, false, "lo"},
        {"own, 0.0.0.0 on device lo, seen from 127.9.9.9", INADDR_ANY, 0x7F090909, false, "lo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.otherUser || c.device != nullptr) && !ovtest::IsRoot()) {
            std::cout << "SKIPPED (" << c.what << "): needs root\n";
            continue;
        }
        std::uint16_t port = 0;
        std::uint64_t inode = 0;
        int fd = -1;
        std::optional<ovtest::ChildAs> child;
        if (c.otherUser) {
            child.emplace(kNobody, kNobody, [&](int report, int hold) {
                std::uint16_t p = 0;
                std::uint64_t ino = 0;
                if (BindUdp(c.bound, p, ino) < 0) return 1;
                ovtest::Report(report, p);
                ovtest::Report(report, static_cast<std::uint32_t>(ino));
                ovtest::Hold(hold);
                return 0;
            });
            const auto p = child->Read();
            const auto ino = child->Read();
            ASSERT_TRUE(p && ino);
            port = static_cast<std::uint16_t>(*p);
            inode = *ino;
        } else {
            fd = BindUdp(c.bound, port, inode, c.device);
            ASSERT_GE(fd, 0);
        }
        SocketOwner owner;
        const std::error_code ec = ov::platform::UdpSocketOwner(
            UdpAddress{INADDR_LOOPBACK, port}, UdpAddress{c.remote, 40000}, true, owner);
        ASSERT_FALSE(ec) << ec.message();
        const uid_t uid = c.otherUser ? kNobody : ::geteuid();
        EXPECT_EQ(owner.user, std::to_string(uid));
        EXPECT_EQ(owner.privileged, uid == 0);
        EXPECT_EQ(static_cast<std::uint32_t>(owner.socket), static_cast<std::uint32_t>(inode));
        if (c.otherUser) {
            EXPECT_EQ(owner.name, "nobody");
            // Its groups: at least its primary group.
            EXPECT_NE(std::find(owner.groups.begin(), owner.groups.end(), "65534"),
                      owner.groups.end());
            EXPECT_EQ(child->Wait(), 0);
        } else {
            ::close(fd);
        }
    }
}

// Binding first yields a port that was just in use, and closing it before the lookup leaves no
// owner to find.
TEST(SocketOwner, AClosedSocketIsNoSocket) {
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    const int fd = BindUdp(INADDR_LOOPBACK, port, inode);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SocketOwner owner;
    EXPECT_EQ(ov::platform::UdpSocketOwner(UdpAddress{INADDR_LOOPBACK, port},
                                           UdpAddress{INADDR_LOOPBACK, 40000}, false, owner),
              ov::platform::errc::no_socket);
}

TEST(SocketOwner, UsersAndGroupsResolveByNameOrId) {
    std::string id;
    // A false error code means success, with the decimal id left in `id`.
    EXPECT_FALSE(ov::platform::ResolveUser("root", id));
    EXPECT_EQ(id, "0");
    EXPECT_FALSE(ov::platform::ResolveUser("4242", id));  // a uid needs no account
    EXPECT_EQ(id, "4242");
    EXPECT_FALSE(ov::platform::ResolveGroup("nogroup", id));
    EXPECT_EQ(id, "65534");
    EXPECT_EQ(ov::platform::ResolveUser("no-such-user-here", id), ov::platform::errc::no_account);
    EXPECT_EQ(ov::platform::ResolveGroup("no-such-group-here", id), ov::platform::errc::no_account);
    EXPECT_EQ(ov::platform::CurrentUser(), std::to_string(::geteuid()));
}

// Lookups share one kept netlink socket; a forked child must not answer on its parent's (each
// would read the other's answers). Parent and child look up their own sockets at once.
TEST(SocketOwner, AForkedChildAndItsParentEachGetTheirOwnAnswers) {
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    const int fd = BindUdp(INADDR_LOOPBACK, port, inode);
    ASSERT_GE(fd, 0);
    SocketOwner owner;
    const auto lookups = [](std::uint16_t p, std::uint64_t ino) {
        int right = 0;
        for (int i = 0; i < 3000; ++i) {
            SocketOwner o;
            if (!ov::platform::UdpSocketOwner(UdpAddress{INADDR_LOOPBACK, p},
                                              UdpAddress{INADDR_LOOPBACK, 40000}, false, o) &&
                o.socket == ino)
                ++right;
        }
        return right;
    };
    ASSERT_EQ(lookups(port, inode), 3000);  // the socket is open now, before the fork
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        std::uint16_t p = 0;
        std::uint64_t ino = 0;
        if (BindUdp(INADDR_LOOPBACK, p, ino) < 0) ::_exit(2);
        char go = 0;
        if (::write(ready[1], &go, 1) != 1) ::_exit(3);  // both look up from here on
        ::_exit(lookups(p, ino) == 3000 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    EXPECT_EQ(lookups(port, inode), 3000);
    ::close(ready[0]);
    ::close(ready[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's lookups failed";
    ::close(fd);
}
