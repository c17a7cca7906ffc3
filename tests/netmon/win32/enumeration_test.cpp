// The adapter list from the system's own GetAdaptersAddresses. Under Wine that is the Linux
// host's interfaces, so each adapter's type and state can be checked against what the host's
// kernel says of the interface of that name (its /sys/class/net entry, through Wine's Z: drive).
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "netmon/test_support.h"

namespace {

using namespace OVRuntime::NetworkMonitor;
using Peer = CNetworkMonitorTestPeer;
using ovtest::NetOrder;

// A line of the host's /sys/class/net/NAME/FILE; empty when there is none.
std::string HostInterfaceFact(const std::string& name, const char* file) {
    std::ifstream in("Z:\\sys\\class\\net\\" + name + "\\" + file);
    std::string line;
    std::getline(in, line);
    return line;
}

const Peer::Info* Find(const std::vector<Peer::Info>& all, const wchar_t* name) {
    for (const Peer::Info& i : all)
        if (i.description == name) return &i;
    return nullptr;
}

TEST(NetmonWin32Enumerate, FirstQueryTooSmallGivesTheSizeTheSecondOneFits) {
    auto source = ov::platform::MakeSystemAdapterSource();
    std::vector<ov::platform::AdapterRecord> adapters;
    std::size_t needed = 0;
    ASSERT_EQ(source->QueryAdapters(64, adapters, needed),
              std::error_code(ov::platform::errc::buffer_too_small));
    EXPECT_GT(needed, 64U);
    EXPECT_TRUE(adapters.empty());
    ASSERT_EQ(source->QueryAdapters(needed, adapters, needed), std::error_code());
    EXPECT_FALSE(adapters.empty());
}

TEST(NetmonWin32Enumerate, LoopbackComesBackAsSoftwareLoopbackWithItsAddresses) {
    auto monitor = Peer::Make();
    std::vector<Peer::Info> all;
    ASSERT_EQ(Peer::Enumerate(*monitor, all, NETIF_INCLUDE_LOOPBACK | NETIF_INCLUDE_DOWN), OV_S_OK);
    const Peer::Info* lo = nullptr;
    for (const Peer::Info& i : all)
        if ((i.inclusionFlags & NETIF_INCLUDE_LOOPBACK) != 0U) lo = &i;
    ASSERT_NE(lo, nullptr) << "no software-loopback adapter";
    EXPECT_EQ(lo->inclusionFlags & NETIF_INCLUDE_DOWN, 0U);  // up
    EXPECT_EQ(lo->ipv4Address, NetOrder(127, 0, 0, 1));
    EXPECT_EQ(lo->ipv4Mask, NetOrder(255, 0, 0, 0));
    // Without the flag it is left out.
    std::vector<Peer::Info> plain;
    ASSERT_EQ(Peer::Enumerate(*monitor, plain, NETIF_INCLUDE_DOWN), OV_S_OK);
    EXPECT_EQ(Find(plain, lo->description.c_str()), nullptr);
    EXPECT_EQ(plain.size() + 1, all.size());
}

// Every Ethernet adapter is there with the state the host gives its interface, and the default
// enumeration keeps exactly those that are up.
TEST(NetmonWin32Enumerate, EthernetAdaptersComeBackWithTheHostsStates) {
    auto source = ov::platform::MakeSystemAdapterSource();
    std::vector<ov::platform::AdapterRecord> adapters;
    std::size_t needed = 0;
    ASSERT_EQ(source->QueryAdapters(15360, adapters, needed), std::error_code());
    auto monitor = Peer::Make();
    std::vector<Peer::Info> kept;
    ASSERT_EQ(Peer::Enumerate(*monitor, kept, 0), OV_S_OK);
    int ethernet = 0;
    for (const ov::platform::AdapterRecord& a : adapters) {
        const std::string& name = a.description;
        const std::string hostType = HostInterfaceFact(name, "type");
        if (hostType.empty()) continue;  // not a host interface
        if (hostType == "772") {
            EXPECT_EQ(a.ifType, ov::platform::kIfTypeSoftwareLoopback) << a.description;
            continue;
        }
        if (hostType != "1") continue;  // ARPHRD_ETHER only
        ++ethernet;
        EXPECT_EQ(a.ifType, ov::platform::kIfTypeEthernet) << a.description;
        const bool hostUp = HostInterfaceFact(name, "operstate") == "up";
        EXPECT_EQ(a.operStatus == ov::platform::kOperStatusUp, hostUp) << a.description;
        const std::wstring wide(name.begin(), name.end());
        EXPECT_EQ(Find(kept, wide.c_str()) != nullptr, hostUp) << a.description;
    }
    if (ethernet == 0) GTEST_SKIP() << "the host has no Ethernet interface";
}

}  // namespace
