/*
 * Checks the address helpers mostly through tables, where each row is parsed from text, passed to
 * the function and compared with a fixed answer. The CIDR table uses the general match, which
 * takes either family; a second test calls the two family-specific matches directly, because they
 * differ in when they look at the family. The tests share no state.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "ovruntime/utils.h"

namespace {

namespace ip = boost::asio::ip;
using namespace OVRuntime::Utils;

// The text alone picks IPv4 or IPv6. Text that does not parse throws, so a mistyped row fails its
// test.
ip::address A(const char* text) {
    return ip::make_address(text);
}

TEST(UtilsAddress, CidrMatchTable) {
    struct Case {
        const char* addr;
        const char* network;
        unsigned char prefix;
        bool match;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.0.0.0", 8, true},
        {"10.1.2.3", "10.0.0.0", 16, false},
        {"10.1.2.3", "10.0.0.0", 33, false},
        {"10.1.2.3", "10.1.2.3", 32, true},
        {"10.1.2.3", "10.1.2.2", 32, false},
        {"10.1.2.3", "10.1.2.2", 31, true},
        {"192.168.1.130", "192.168.1.128", 25, true},
        {"192.168.1.127", "192.168.1.128", 25, false},
        {"255.255.255.255", "0.0.0.0", 1, false},
        {"128.0.0.0", "255.0.0.0", 1, true},
        {"1.2.3.4", "9.9.9.9", 0, true},
        // Mixed families never match, whatever the prefix.
        {"10.1.2.3", "::", 0, false},
        {"10.1.2.3", "::ffff:10.1.2.3", 8, false},
        {"10.1.2.3", "::ffff:10.1.2.3", 128, false},
        {"2001:db8::1", "10.0.0.0", 0, false},
        {"2001:db8::1", "2001:db8::", 32, true},
        {"2001:db8::1", "2001:db9::", 31, true},
        {"2001:db8::1", "2001:db9::", 32, false},
        {"2001:db8::1", "2001:db8::1", 128, true},
        {"2001:db8::1", "2001:db8::", 128, false},
        {"2001:db8::1", "2001:db8::", 127, true},
        {"2001:db8::1", "2001:db8::", 129, false},
        {"fe80::1:2", "fe80::", 64, true},
        {"fe80:0:0:1::2", "fe80::", 64, false},
        {"fe80:0:0:1::2", "fe80::", 63, true},
        {"8000::", "::", 1, false},
        {"7fff::", "::", 1, true},
        {"ffff::", "::", 0, true},
    };
    for (const Case& c : cases) {
        // The prefix is widened to int because a streamed unsigned char prints as a character.
        EXPECT_EQ(IsCIDRMatch(A(c.addr), A(c.network), c.prefix), c.match)
            << c.addr << " in " << c.network << "/" << int{c.prefix};
    }
}

TEST(UtilsAddress, FamilySpecificTestsCheckTheirOwnFamily) {
    // Prefix 0 is decided before the family is looked at.
    EXPECT_TRUE(IsIPv4CIDRMatch(A("2001:db8::1"), A("2001:db8::2"), 0));
    EXPECT_FALSE(IsIPv4CIDRMatch(A("2001:db8::1"), A("2001:db8::1"), 8));
    EXPECT_FALSE(IsIPv4CIDRMatch(A("10.0.0.1"), A("::"), 8));  // network of the other family
    // Equal addresses at prefix 0 still fail: unlike the IPv4 match, this one checks the family
    // first.
    EXPECT_FALSE(IsIPv6CIDRMatch(A("10.0.0.1"), A("10.0.0.1"), 0));
    EXPECT_FALSE(IsIPv6CIDRMatch(A("::1"), A("10.0.0.1"), 0));
    EXPECT_TRUE(IsIPv6CIDRMatch(A("::1"), A("ffff::"), 0));
    // The scope identifier is not part of the prefix.
    const ip::address scoped = ip::make_address("fe80::1%1");
    EXPECT_TRUE(IsIPv6CIDRMatch(scoped, A("fe80::"), 64));
}

TEST(UtilsAddress, LinkLocalIsTheTextPrefix) {
    EXPECT_TRUE(IsLinkLocalIPv4(ip::make_address_v4("169.254.0.1")));
    EXPECT_TRUE(IsLinkLocalIPv4(ip::make_address_v4("169.254.255.255")));
    EXPECT_FALSE(IsLinkLocalIPv4(ip::make_address_v4("169.25.4.1")));
    EXPECT_FALSE(IsLinkLocalIPv4(ip::make_address_v4("169.255.0.1")));
    EXPECT_FALSE(IsLinkLocalIPv4(ip::make_address_v4("10.169.254.1")));
}

TEST(UtilsAddress, IPv6MaskTable) {
    struct Case {
        unsigned char prefix;
        const char* mask;
    };
    const Case cases[] = {
        {0, "::"},
        {1, "8000::"},
        {7, "fe00::"},
        {8, "ff00::"},
        {9, "ff80::"},
        {64, "ffff:ffff:ffff:ffff::"},
        {65, "ffff:ffff:ffff:ffff:8000::"},
        {120, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00"},
        {127, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"},
    };
    for (const Case& c : cases) {
        // Starts with bits set at both ends, so a conversion that only adds bits would leave the
        // last 1 behind and fail.
        ip::address_v6 mask = ip::make_address_v6("1::1");
        ConvertPrefixLengthToIPv6Mask(c.prefix, mask);
        EXPECT_EQ(mask, ip::make_address_v6(c.mask)) << int{c.prefix};
        EXPECT_EQ(mask.scope_id(), 0U);
    }
    // From 128 up the argument is left as it was, scope included; 128 does not give an all-ones
    // mask.
    for (const unsigned char prefix : {128, 129, 255}) {
        ip::address_v6 mask = ip::make_address_v6("1::1%3");
        ConvertPrefixLengthToIPv6Mask(prefix, mask);
        EXPECT_EQ(mask, ip::make_address_v6("1::1%3")) << "prefix " << int{prefix};
    }
}

}  // namespace
