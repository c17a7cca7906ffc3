#pragma once
// Who owns a loopback UDP socket. The wire carries no credentials, but the system knows the
// user behind every socket bound on this host, and tells any local user.
//
// Linux: one NETLINK_SOCK_DIAG request (inet_diag for UDP) for the socket that receives what
// `remote` sends to `local`, which gives the socket's owning uid and inode; a socket bound to
// 0.0.0.0 on the port is found as the kernel would deliver to it.
// Windows: GetExtendedUdpTable(UDP_TABLE_OWNER_PID) gives the process of the socket bound to
// the address (or 0.0.0.0) and port; the process gives its session, its image and, where the
// caller may open its token, its user and groups. Wine lists owner process 0 for every socket:
// that is reported as "cannot tell" (ov::platform::errc::cannot_tell). On Windows process 0 is the
// idle process, which owns no socket, so no program can make a real system report it.
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/error.h"

namespace ov::platform {

// A loopback UDP endpoint, address and port in host byte order.
struct UdpAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

struct SocketOwner {
    std::string user;                 // Linux: the uid in decimal; Windows: the user's SID
    std::string name;                 // the account name, or `user` when none is known
    std::uint64_t socket = 0;         // tells this socket from a later one on the same port:
                                      // Linux its inode, Windows its owning process id
    bool privileged = false;          // root (uid 0); LocalSystem (S-1-5-18)
    bool serviceSession = false;      // Windows: the process runs in session 0 (services only)
    std::string image;                // Windows: the process's image path, where it can be read
    std::vector<std::string> groups;  // filled when asked: gids, or the token's group SIDs
};

// The owner of the UDP socket bound to `local`, as seen from the socket bound to `remote`.
// Returns no error, ov::platform::errc::no_socket, ov::platform::errc::cannot_tell, or the system's
// error.
std::error_code UdpSocketOwner(const UdpAddress& local, const UdpAddress& remote, bool withGroups,
                               SocketOwner& owner);

// This process's user, as SocketOwner::user gives it.
std::string CurrentUser();

// A user given by name or id (Linux: name or uid; Windows: account name or SID) as
// SocketOwner::user gives it; ov::platform::errc::no_account when there is no such user.
std::error_code ResolveUser(const std::string& text, std::string& user);
// A group given by name or id (gid or SID), as SocketOwner::groups gives it.
std::error_code ResolveGroup(const std::string& text, std::string& group);

}  // namespace ov::platform
