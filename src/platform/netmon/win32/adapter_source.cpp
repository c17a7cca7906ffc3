// The adapter list and prefix masks from the IP Helper API.
#include <cstring>
#include <memory>
#include <new>

#include "foundation/text_convert.h"
#include "platform/foundation/error.h"
#include "platform/netmon/adapters.h"
#include "platform/netmon/win32/ip_helper.h"

namespace ov::platform {

namespace {

// The address bytes are copied as they stand, in network order, and only when the stated length
// covers the whole structure for the family. Any other entry keeps the default family and bytes
// but still gets its prefix length.
UnicastAddress toUnicast(const IP_ADAPTER_UNICAST_ADDRESS& u) {
    UnicastAddress out;
    const SOCKADDR* sa = u.Address.lpSockaddr;
    const auto length = static_cast<std::size_t>(u.Address.iSockaddrLength);
    if (sa != nullptr && sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        out.family = AddressFamily::Ipv4;
        std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    } else if (sa != nullptr && sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        // The scope identifier is not kept.
        out.family = AddressFamily::Ipv6;
        std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    }
    out.prefixLength = u.OnLinkPrefixLength;
    return out;
}

// Keeps nothing between calls: each query allocates its own buffer and frees it on return.
class IpHelperAdapterSource final : public IAdapterSource {
public:
    // One GetAdaptersAddresses call into a buffer of `capacity` bytes: the caller makes the
    // first query and the one retry at the size the system asks for.
    std::error_code QueryAdapters(std::size_t capacity, std::vector<AdapterRecord>& out,
                                  std::size_t& needed) override {
        out.clear();
        // Allocated as adapter records, so that the buffer has their alignment.
        const std::size_t records =
            (capacity + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES);
        // The count is rounded up so that the array is never shorter than `capacity`: one byte
        // more than a single structure gives two. A failed allocation yields null here instead of
        // throwing.
        std::unique_ptr<IP_ADAPTER_ADDRESSES[]> buffer(new (std::nothrow)
                                                           IP_ADAPTER_ADDRESSES[records]);
        if (!buffer) return SystemError(ERROR_NOT_ENOUGH_MEMORY);
        ULONG size = static_cast<ULONG>(capacity);
        const ULONG r = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                               buffer.get(), &size);
        // On overflow `size` has come back as the length required. `needed` is written on this
        // path alone, and `out` stays empty.
        if (r == ERROR_BUFFER_OVERFLOW) {
            needed = size;
            return errc::buffer_too_small;
        }
        if (r != NO_ERROR) return SystemError(static_cast<int>(r));
        // The nodes, their strings and their address lists all lie inside `buffer`, so each record
        // must own copies before the return frees it.
        for (const IP_ADAPTER_ADDRESSES* a = buffer.get(); a != nullptr; a = a->Next) {
            AdapterRecord record;
            // The IPv4 index is zero on an interface without IPv4; with `IfIndex` 0 and
            // `Ipv6IfIndex` 12 the record gets 12.
            record.index = a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex;
            if (a->Description != nullptr)
                record.description = foundation::WideToUtf8(a->Description);
            record.ifType = a->IfType;
            record.operStatus = static_cast<std::uint32_t>(a->OperStatus);
            for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr;
                 u = u->Next)
                record.unicast.push_back(toUnicast(*u));
            out.push_back(std::move(record));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<IAdapterSource> MakeSystemAdapterSource() {
    return std::make_unique<IpHelperAdapterSource>();
}

bool ConvertLengthToIpv4Mask(unsigned int prefixLength, std::uint32_t& mask) {
    ULONG converted = 0;
    if (::ConvertLengthToIpv4Mask(prefixLength, &converted) != NO_ERROR) return false;
    mask = converted;
    return true;
}

}  // namespace ov::platform
