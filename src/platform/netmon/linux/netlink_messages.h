#pragma once
// Decoding of rtnetlink messages, apart from the sockets and threads that receive them: what
// the adapter dumps and the change subscriptions read, and what the fuzzer drives.
#include <cstddef>
#include <cstdint>

#include "platform/netmon/adapters.h"

struct nlmsghdr;

namespace ov::platform {

// Runs `callback` over every message of a received buffer, as mnl_cb_run does, once the whole
// buffer is known to split into messages that lie inside it: libmnl takes a length of 2^31 or
// more for a negative one and walks off the end. A malformed buffer gives -1 with errno EBADMSG.
using MessageCallback = int (*)(const nlmsghdr* message, void* data);
int RunMessages(const void* buf, std::size_t size, unsigned int seq, unsigned int portid,
                MessageCallback callback, void* data);

// One rtnetlink message decoded; false (and `out` untouched) when it is not well formed.
bool ParseLinkMessage(const nlmsghdr* message, AdapterRecord& out, unsigned int& flags);
bool ParseAddressMessage(const nlmsghdr* message, std::uint32_t& index, UnicastAddress& out);

// A change message of the kind a subscription listens to, as the row and type it delivers: a
// new-link message carries the interface's connected state, a deleted link none. False for a
// message of another kind or one too short for its header.
bool ParseChangeMessage(const nlmsghdr* message, ChangeKind kind, ChangeRow& row, ChangeType& type);

}  // namespace ov::platform
