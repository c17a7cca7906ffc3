#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <boost/asio/ip/address_v6.hpp>

#include "ovruntime/netmon.h"

namespace OVRuntime::NetworkMonitor {

// One interface as one enumeration saw it.
class CNetworkMonitor::CInterfaceInfo {
public:
    using Ipv6Pair = std::pair<boost::asio::ip::address_v6, boost::asio::ip::address_v6>;

    std::wstring description;
    std::uint32_t ipv4Address = 0;     // network byte order; 0 when none
    std::uint32_t ipv4Mask = 0;        // network byte order
    std::set<Ipv6Pair> ipv6Addresses;  // (address, mask) of its on-link prefix
    std::uint32_t inclusionFlags = 0;  // NETIF_INCLUDE_* bits that let it in

    // Addresses, masks and description; the inclusion flags take no part.
    bool operator==(const CInterfaceInfo& other) const;
    bool operator!=(const CInterfaceInfo& other) const { return !(*this == other); }
};

}  // namespace OVRuntime::NetworkMonitor
