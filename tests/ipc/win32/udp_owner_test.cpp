// The Windows owner lookup: the real GetExtendedUdpTable call (under Wine every row names
// process 0, so the lookup says it cannot tell), and the step from the table's rows to an owner
// and to the policy's verdict, fed rows as a real system gives them. Wine cannot make rows of
// other users' processes: what those give needs a real Windows machine.
#include <windows.h>

#include <gtest/gtest.h>

#include "ipc/peer_policy.h"
#include "platform/ipc/win32/udp_table.h"
#include "support/udp_peer.h"

namespace {

using ov::platform::SocketOwner;
using ov::platform::UdpAddress;
using ov::platform::win32::OwnerFromRows;
using ov::platform::win32::UdpOwnerRow;

constexpr std::uint32_t kLoopback = 0x7F000001;

}  // namespace

TEST(UdpOwnerTable, TheRealTableListsOurSocket) {
    ovtest::UdpPeer socket;
    ASSERT_TRUE(socket.ok());
    std::vector<UdpOwnerRow> rows;
    ASSERT_FALSE(ov::platform::win32::ReadUdpOwnerTable(rows));
    const UdpOwnerRow* ours = nullptr;
    for (const UdpOwnerRow& r : rows)
        if (r.address == kLoopback && r.port == socket.port()) ours = &r;
    ASSERT_NE(ours, nullptr);
    std::cout << "owner process of our socket in the system's table: " << ours->pid << "\n";

    SocketOwner owner;
    const std::error_code ec = ov::platform::UdpSocketOwner(
        UdpAddress{kLoopback, socket.port()}, UdpAddress{kLoopback, 40000}, false, owner);
    if (ours->pid == 0) {
        EXPECT_EQ(ec, ov::platform::errc::cannot_tell);  // Wine
    } else {
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(owner.user, ov::platform::CurrentUser());
        EXPECT_EQ(owner.socket, ::GetCurrentProcessId());
    }
}

TEST(UdpOwnerTable, RowsGiveTheOwnerAndThePolicyDecides) {
    const DWORD self = ::GetCurrentProcessId();
    // Process ids are multiples of 4 far below this one: it names no process (the socket's
    // process has gone).
    const DWORD gone = 0x7FFFFFFC;

    struct Case {
        const char* what;
        std::vector<UdpOwnerRow> rows;
        std::error_code expected;
    };
    const Case cases[] = {
        {"exact address", {{0x7F000002, 5000, 0}, {kLoopback, 5000, self}}, {}},
        {"0.0.0.0 on the port", {{0, 5000, self}}, {}},
        {"exact address before 0.0.0.0", {{0, 5000, 0}, {kLoopback, 5000, self}}, {}},
        {"another port only", {{kLoopback, 5001, self}}, ov::platform::errc::no_socket},
        {"another address only", {{0x7F000002, 5000, self}}, ov::platform::errc::no_socket},
        {"process 0", {{kLoopback, 5000, 0}}, ov::platform::errc::cannot_tell},
        {"a process that has gone", {{kLoopback, 5000, gone}}, ov::platform::errc::no_socket},
    };
    std::vector<std::string> unknown;
    // Only the administrator and our own user: our process is let in.
    const ov::ipc::PeerPolicy policy = ov::ipc::PeerPolicy::Parse("", unknown);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketOwner owner;
        const std::error_code ec = OwnerFromRows(c.rows, UdpAddress{kLoopback, 5000}, true, owner);
        EXPECT_EQ(ec, c.expected) << ec.message();
        if (ec) continue;
        EXPECT_EQ(owner.user, ov::platform::CurrentUser());
        EXPECT_EQ(owner.socket, self);
        EXPECT_FALSE(owner.name.empty());
        EXPECT_NE(owner.image.find("test_ipc"), std::string::npos) << owner.image;
        EXPECT_FALSE(owner.groups.empty());
        EXPECT_TRUE(policy.Allows(owner));
        // A policy that lists someone else still lets our own user in; another user is not.
        SocketOwner stranger = owner;
        stranger.user = "S-1-5-21-100-200-300-1002";
        stranger.groups.clear();
        EXPECT_FALSE(policy.Allows(stranger));
    }
}
