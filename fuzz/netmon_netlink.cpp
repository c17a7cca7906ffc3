// rtnetlink messages as the adapter dump and the subscriptions take them: any bytes, split
// into messages by libmnl and decoded as link, address and change messages.
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/netmon/linux/netlink_messages.h"

namespace {

int OnMessage(const nlmsghdr* nlh, void* /*data*/) {
    ov::platform::AdapterRecord link;
    unsigned int flags = 0;
    if (ov::platform::ParseLinkMessage(nlh, link, flags) && link.description.size() > 4096)
        __builtin_trap();  // a name longer than any attribute could hold
    std::uint32_t index = 0;
    ov::platform::UnicastAddress address;
    if (ov::platform::ParseAddressMessage(nlh, index, address) &&
        address.prefixLength > (address.family == ov::platform::AddressFamily::Ipv4 ? 32 : 128))
        __builtin_trap();
    for (const auto kind :
         {ov::platform::ChangeKind::Interfaces, ov::platform::ChangeKind::UnicastAddresses}) {
        ov::platform::ChangeRow row;
        ov::platform::ChangeType type{};
        if (ov::platform::ParseChangeMessage(nlh, kind, row, type) && row.connected > 1)
            __builtin_trap();
    }
    return MNL_CB_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Netlink messages are 4-byte aligned in the kernel's buffers; copy to keep that.
    std::vector<std::uint32_t> aligned((size + 3) / 4);
    if (size > 0) std::memcpy(aligned.data(), data, size);
    ov::platform::RunMessages(aligned.data(), size, 0, 0, OnMessage, nullptr);
    return 0;
}
