/*
 * Tests whether an IP address lies in a network given by a prefix length, and turns an IPv6 prefix
 * length into a mask. IsCIDRMatch picks the test by address family, and a mixed pair is no match.
 */
#include <array>
#include <cstdint>
#include <exception>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "ovruntime/utils.h"

namespace OVRuntime::Utils {

namespace ip = boost::asio::ip;

bool IsCIDRMatch(const ip::address& addr, const ip::address& network,
                 const unsigned char& prefixLength) {
    if (addr.is_v4() && network.is_v4()) return IsIPv4CIDRMatch(addr, network, prefixLength);
    if (addr.is_v6() && network.is_v6()) return IsIPv6CIDRMatch(addr, network, prefixLength);
    return false;
}

bool IsIPv4CIDRMatch(const ip::address& addr, const ip::address& network,
                     const unsigned char& prefixLength) {
    // Has to come before the mask is built: prefix 0 would shift a 32-bit value by 32, which is
    // undefined.
    if (prefixLength == 0) return true;
    if (prefixLength > 32) return false;
    if (!addr.is_v4()) return false;
    try {
        const std::uint32_t a = addr.to_v4().to_uint();
        const std::uint32_t n = network.to_v4().to_uint();  // throws for another family
        // Prefix 20 shifts by 12 and gives 0xFFFFF000, so differences in the low 12 bits don't
        // count.
        const std::uint32_t mask = 0xFFFFFFFFU << (32U - prefixLength);
        return ((a ^ n) & mask) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsIPv6CIDRMatch(const ip::address& addr, const ip::address& network,
                     const unsigned char& prefixLength) {
    if (prefixLength > 128) return false;
    if (!addr.is_v6() || !network.is_v6()) return false;
    try {
        const ip::address_v6::bytes_type a = addr.to_v6().to_bytes();
        const ip::address_v6::bytes_type n = network.to_v6().to_bytes();
        const unsigned whole = prefixLength / 8U;
        for (unsigned i = 0; i < whole; ++i)
            if (a[i] != n[i]) return false;
        const unsigned rest = prefixLength % 8U;
        // At prefix 128 all 16 bytes have been compared, and this return keeps the code below from
        // reading a[16].
        if (rest == 0) return true;
        const auto mask = static_cast<unsigned char>(0xFFU << (8U - rest));
        return ((a[whole] ^ n[whole]) & mask) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsLinkLocalIPv4(const ip::address_v4& addr) {
    return addr.to_string().compare(0, 8, "169.254.") == 0;
}

void ConvertPrefixLengthToIPv6Mask(unsigned char prefixLength, ip::address_v6& mask) {
    // From 128 up the caller's mask stays as it is; below that, the index at is at most 15.
    if (prefixLength >= 128) return;
    ip::address_v6::bytes_type bytes;
    bytes.fill(0xFF);
    const unsigned at = prefixLength / 8U;
    const unsigned rest = prefixLength % 8U;
    // Prefix 20 keeps two bytes of 0xFF, sets byte 2 to 0xF0 and clears the rest: ffff:f000::.
    bytes[at] = rest == 0 ? 0 : static_cast<unsigned char>(0xFFU << (8U - rest));
    for (unsigned i = at + 1; i < bytes.size(); ++i) bytes[i] = 0;
    mask = ip::address_v6(bytes, 0);
}

}  // namespace OVRuntime::Utils
