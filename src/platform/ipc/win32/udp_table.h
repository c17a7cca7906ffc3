#pragma once
// The Windows owner lookup in two steps, so that tests can hand the second one rows of their
// own (Wine lists owner process 0 for every socket): the system's UDP table, and the owner
// that a table gives for an address.
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/ipc/socket_owner.h"

namespace ov::platform::win32 {

struct UdpOwnerRow {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};

// The rows of GetExtendedUdpTable(AF_INET, UDP_TABLE_OWNER_PID).
std::error_code ReadUdpOwnerTable(std::vector<UdpOwnerRow>& rows);

// The owner of the socket bound to `local` among `rows`: the row of that exact address, else
// the row bound to 0.0.0.0 on the port, then its process. Process 0 is "cannot tell".
std::error_code OwnerFromRows(const std::vector<UdpOwnerRow>& rows, const UdpAddress& local,
                              bool withGroups, SocketOwner& owner);

}  // namespace ov::platform::win32
