// Winsock before the IP helper header, which needs its types.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "interfaces.h"

namespace ov::tool::platform {

// Maps each network adapter's interface index to its name, whether it is up and not loopback, and
// its unicast addresses as text. One system call fills a buffer with a linked list of adapters,
// which the loops then walk. IPv6 link-local addresses are left out, while IPv4 ones are not
// filtered. If the call fails, the map comes back empty.
std::map<unsigned int, InterfaceFacts> ListInterfaces() {
    std::map<unsigned int, InterfaceFacts> out;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The call writes the size it needs back into size, so each retry allocates that much.
    // Adapters can appear between two calls, hence more than one retry; after three overflows the
    // function gives up.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        rc = ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()),
                                    &size);
    }
    if (rc != NO_ERROR) return out;
    // The nodes, their strings and their addresses all lie inside buf, so it must not be resized
    // during this walk.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
        const unsigned int index = a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex;
        InterfaceFacts& f = out[index];
        // The name people know the adapter by ("Ethernet"), else its GUID name.
        f.name = a->AdapterName != nullptr ? a->AdapterName : "";
        if (a->FriendlyName != nullptr && a->FriendlyName[0] != L'\0')
            f.name = ov::foundation::WideToUtf8(a->FriendlyName);
        f.usable = a->OperStatus == IfOperStatusUp && a->IfType != IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            char text[INET6_ADDRSTRLEN] = {};
            DWORD len = sizeof text;
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (sa == nullptr) continue;
            if (sa->sa_family == AF_INET6 &&
                IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr))
                continue;
            if (::WSAAddressToStringA(const_cast<SOCKADDR*>(sa), u->Address.iSockaddrLength,
                                      nullptr, text, &len) == 0)
                f.addresses.insert(text);
        }
    }
    return out;
}

}  // namespace ov::tool::platform
