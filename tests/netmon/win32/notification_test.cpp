// The monitor's reaction to the system's change notifications, from the callbacks it registers
// with NotifyIpInterfaceChange and NotifyUnicastIpAddressChange. Wine accepts both
// registrations but never calls them, and has no GetIpInterfaceEntry, so each case calls the
// registered callbacks with the rows the system passes and answers the lookup as the system
// would; the enumeration behind every report is the system's own.
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "netmon/test_support.h"
#include "platform/netmon/win32/notification_seam.h"

namespace {

using namespace OVRuntime::NetworkMonitor;
using namespace std::chrono_literals;
using Peer = CNetworkMonitorTestPeer;
using ov::platform::ChangeKind;
namespace win32 = ov::platform::win32;

// The connected state the lookup answers per interface index; an index not in the table is
// not found, as for an interface that has gone.
std::mutex g_lookupLock;
std::map<NET_IFINDEX, BOOLEAN> g_connected;

NETIO_STATUS NETIOAPI_API_ AnswerAsTheSystem(PMIB_IPINTERFACE_ROW row) {
    std::lock_guard<std::mutex> lock(g_lookupLock);
    const auto it = g_connected.find(row->InterfaceIndex);
    if (it == g_connected.end()) return ERROR_NOT_FOUND;
    row->Connected = it->second;
    return NO_ERROR;
}

void SetConnected(NET_IFINDEX index, BOOLEAN connected) {
    std::lock_guard<std::mutex> lock(g_lookupLock);
    g_connected[index] = connected;
}

// A started monitor over the system's adapters (its queries counted) with its two
// registrations found.
struct Registered : ::testing::Test {
    const ovtest::ScopedEnv probeHost{"OVRUNTIME_PROBE_HOST", "localhost"};
    ovtest::RecordingObserver observer;
    std::unique_ptr<Peer::Monitor> monitor = Peer::Make();
    ovtest::CountingAdapterSource* source = nullptr;
    win32::Registration interfaces;
    win32::Registration addresses;

    void SetUp() override {
        win32::SetInterfaceLookup(&AnswerAsTheSystem);
        auto s = std::make_unique<ovtest::CountingAdapterSource>();
        source = s.get();
        Peer::SetSource(*monitor, std::move(s));
        monitor->RegisterForNetworkChange(&observer);
        ASSERT_EQ(monitor->Start(), OV_S_OK);
        const auto live = win32::LiveRegistrations();
        ASSERT_EQ(live.size(), 2U);
        for (const win32::Registration& r : live)
            (r.kind == ChangeKind::Interfaces ? interfaces : addresses) = r;
        ASSERT_NE(interfaces.interfaceCallback, nullptr);
        ASSERT_NE(addresses.addressCallback, nullptr);
        source->queries = 0;
    }
    void TearDown() override {
        monitor->Stop();
        monitor->DeRegisterForNetworkChange(&observer);
        win32::SetInterfaceLookup(nullptr);
    }

    // What the system passes for an interface: family, LUID and index only.
    void InterfaceNotification(NET_IFINDEX index) {
        MIB_IPINTERFACE_ROW row{};
        row.Family = AF_INET;
        row.InterfaceIndex = index;
        row.InterfaceLuid.Value = 0x0006000000000000ULL | index;
        interfaces.interfaceCallback(interfaces.context, &row, MibParameterNotification);
    }
    void AddressNotification(NET_IFINDEX index, MIB_NOTIFICATION_TYPE type) {
        MIB_UNICASTIPADDRESS_ROW row{};
        row.Address.si_family = AF_INET;
        row.Address.Ipv4.sin_family = AF_INET;
        row.InterfaceIndex = index;
        row.OnLinkPrefixLength = 24;
        addresses.addressCallback(addresses.context, &row, type);
    }
    // The index of an adapter the default enumeration keeps (up, not loopback, with a routable
    // address); 0 when the machine has none.
    NET_IFINDEX UsableAdapter() {
        auto system = ov::platform::MakeSystemAdapterSource();
        std::vector<ov::platform::AdapterRecord> adapters;
        std::size_t needed = 0;
        if (system->QueryAdapters(15360, adapters, needed)) return 0;
        std::vector<Peer::Info> kept;
        if (Peer::Enumerate(*monitor, kept, 0) != OV_S_OK) return 0;
        for (const auto& a : adapters)
            for (const Peer::Info& i : kept)
                if (i.description == std::wstring(a.description.begin(), a.description.end()) &&
                    Peer::IsRelevant(*monitor, i))
                    return a.index;
        return 0;
    }
};

TEST_F(Registered, RepeatedInterfaceNotificationsEnumerateOnceAddressOnesAlways) {
    SetConnected(1, TRUE);
    SetConnected(2, TRUE);
    InterfaceNotification(1);
    InterfaceNotification(1);  // same interface, same state
    EXPECT_EQ(source->queries.load(), 1);
    SetConnected(1, FALSE);
    InterfaceNotification(1);
    EXPECT_EQ(source->queries.load(), 2);
    InterfaceNotification(2);
    InterfaceNotification(1);  // another interface came in between
    EXPECT_EQ(source->queries.load(), 4);
    // An interface the lookup cannot find: every notification enumerates.
    InterfaceNotification(77);
    InterfaceNotification(77);
    EXPECT_EQ(source->queries.load(), 6);
    interfaces.interfaceCallback(interfaces.context, nullptr, MibParameterNotification);
    EXPECT_EQ(source->queries.load(), 6);
    AddressNotification(1, MibAddInstance);
    AddressNotification(1, MibAddInstance);
    EXPECT_EQ(source->queries.load(), 8);
    // The machine's interfaces did not change: nothing was reported.
    EXPECT_TRUE(observer.Interfaces().empty());
}

// The snapshot from before an adapter came up, then its address notification: one report,
// and a reachability check of its own.
TEST_F(Registered, NewAddressOfAnAdapterReportsAddedOnceAndStartsACheck) {
    const NET_IFINDEX usable = UsableAdapter();
    if (usable == 0) GTEST_SKIP() << "no adapter with a routable address is up";
    ASSERT_TRUE(observer.WaitStates(1, 5s));  // the start's own check
    Peer::SetSnapshot(*monitor, {});
    AddressNotification(usable, MibAddInstance);
    EXPECT_EQ(observer.Interfaces(), std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED});
    ASSERT_TRUE(observer.WaitStates(2, 5s));
    EXPECT_EQ(observer.States().back().first, NETWORK_STATE_REACHABLE);
    AddressNotification(usable, MibParameterNotification);
    EXPECT_EQ(observer.Interfaces().size(), 1U);
}

// An adapter gone since the snapshot: its deletion reports removed.
TEST_F(Registered, AdapterGoneSinceTheSnapshotReportsRemoved) {
    std::vector<Peer::Info> now;
    ASSERT_EQ(Peer::Enumerate(*monitor, now, 0), OV_S_OK);
    Peer::Info gone;
    gone.description = L"gone0";
    now.push_back(gone);
    Peer::SetSnapshot(*monitor, now);
    AddressNotification(99, MibDeleteInstance);
    EXPECT_EQ(observer.Interfaces(), std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_REMOVED});
}

TEST_F(Registered, StopCancelsBothRegistrations) {
    EXPECT_EQ(monitor->Stop(), OV_S_OK);
    EXPECT_TRUE(win32::LiveRegistrations().empty());
    EXPECT_EQ(monitor->Stop(), OV_E_INVALID_STATE);
}

// An observer that stops the monitor from inside its notification, on the system's
// notification thread: the cancellation of that very registration cannot wait for itself.
TEST_F(Registered, ObserverStopsTheMonitorFromInsideItsNotification) {
    const NET_IFINDEX usable = UsableAdapter();
    if (usable == 0) GTEST_SKIP() << "no adapter with a routable address is up";
    struct Stopper : ovtest::RecordingObserver {
        Peer::Monitor* monitor = nullptr;
        OV_STATUSCODE result = OV_E_FAIL;
        void OnInterfaceChange(NETIF_NOTIFY_TYPE type) override {
            result = monitor->Stop();
            RecordingObserver::OnInterfaceChange(type);
        }
    } stopper;
    stopper.monitor = monitor.get();
    monitor->RegisterForNetworkChange(&stopper);
    Peer::SetSnapshot(*monitor, {});
    std::thread system([&] { AddressNotification(usable, MibAddInstance); });
    system.join();
    EXPECT_EQ(stopper.result, OV_S_OK);
    EXPECT_TRUE(win32::LiveRegistrations().empty());
    monitor->DeRegisterForNetworkChange(&stopper);
}

}  // namespace
