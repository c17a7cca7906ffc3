/*
 * Builds a map from interface index to name, usability and set of addresses out of the system's
 * address list. Link-local addresses are left out, and the map is empty when the list cannot be
 * had.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "interfaces.h"

namespace ov::tool::platform {

std::map<unsigned int, InterfaceFacts> ListInterfaces() {
    std::map<unsigned int, InterfaceFacts> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        const unsigned int index = ::if_nametoindex(a->ifa_name);
        if (index == 0) continue;
        // The list has an entry per address, so one interface can come up several times; its
        // entries share this record and their addresses add up.
        InterfaceFacts& f = out[index];
        f.name = a->ifa_name;
        const unsigned int flags = a->ifa_flags;
        f.usable =
            (flags & IFF_UP) != 0U && (flags & IFF_RUNNING) != 0U && (flags & IFF_LOOPBACK) == 0U;
        if (a->ifa_addr == nullptr) continue;
        // Link-local addresses come and go with the link itself and name no network.
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            const bool linkLocal = (ntohl(in->sin_addr.s_addr) >> 16) == 0xA9FEU;
            if (!linkLocal && ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                f.addresses.insert(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) &&
                ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
                f.addresses.insert(text);
        }
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace ov::tool::platform
