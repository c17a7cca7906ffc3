// Monitor logic over a scripted adapter source: only what the kernel will not produce (a
// prefix the mask conversion rejects, a list that grows between the two queries, a failing
// query) and the observer lists. Everything the kernel can produce is in monitor_kernel_test.
#include <gtest/gtest.h>

#include "netmon/test_support.h"
#include "support/log_capture.h"

namespace {

using namespace OVRuntime::NetworkMonitor;
using Peer = CNetworkMonitorTestPeer;
using ovtest::Adapter;
using ovtest::NetOrder;
using ovtest::ScriptedAdapterSource;
using ovtest::V4;
using ovtest::V6;

// A monitor of the test's own whose adapter queries are answered from a script. The monitor owns
// the source; the bare pointer is kept so that a test can change the script and read the query
// counts, and it is good for as long as the monitor keeps that source. The tests call the
// monitor's handlers directly through Peer, without starting it.
struct Scripted {
    std::unique_ptr<Peer::Monitor> monitor = Peer::Make();
    ScriptedAdapterSource* source = nullptr;

    explicit Scripted(std::deque<ScriptedAdapterSource::Answer> script) {
        auto s = std::make_unique<ScriptedAdapterSource>(std::move(script));
        source = s.get();
        Peer::SetSource(*monitor, std::move(s));
    }
};

// An answer that succeeds at the first query. The size in the middle matters to a buffer_too_small
// answer, which uses it to say how much room is needed, so it is 0 here.
ScriptedAdapterSource::Answer Ok(std::vector<ov::platform::AdapterRecord> adapters) {
    return {std::error_code(), 0, std::move(adapters)};
}

TEST(NetmonEnumerate, SecondQueryUsesTheReportedSize) {
    Scripted s({{ov::platform::errc::buffer_too_small, 40000, {}},
                Ok({Adapter(2, "eth0", {V4(10, 0, 0, 5, 24)})})});
    std::vector<Peer::Info> out;
    ASSERT_EQ(Peer::Enumerate(*s.monitor, out, 0), OV_S_OK);
    ASSERT_EQ(out.size(), 1U);
    // The first query offers 15360 and is told that 40000 is needed; the second must offer exactly
    // that, not a guess of its own.
    EXPECT_EQ(s.source->capacities, (std::vector<std::size_t>{15360, 40000}));
}

TEST(NetmonEnumerate, ListThatGrowsAgainOrQueryFailureFailsAndLeavesOutputAlone) {
    // In the first script the list outgrows even the size just reported: 20000 is asked for, then
    // 30000. The second script fails with an error that more room would not cure.
    const std::deque<ScriptedAdapterSource::Answer> scripts[] = {
        {{ov::platform::errc::buffer_too_small, 20000, {}},
         {ov::platform::errc::buffer_too_small, 30000, {}}},
        {{std::make_error_code(std::errc::io_error), 0, {}}},
    };
    ovtest::LogCapture log;
    for (const auto& script : scripts) {
        Scripted s(script);
        std::vector<Peer::Info> out(1);
        // A marked entry from before the call shows whether a failure clears or overwrites the
        // caller's list.
        out[0].description = L"earlier";
        EXPECT_EQ(Peer::Enumerate(*s.monitor, out, 0), OV_E_FAIL);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].description, L"earlier");
        // Two queries are the limit, so a list that keeps growing cannot hold the enumeration in a
        // loop.
        EXPECT_LE(s.source->Queries(), 2U);
        auto rec = log.WaitFor("Failed to enumerate interfaces");
        ASSERT_TRUE(rec.has_value());
        EXPECT_EQ(rec->function(),
                  "OVRuntime::NetworkMonitor::CNetworkMonitor::enumerateInterfaces");
        EXPECT_EQ(rec->priority(), 3);  // error
    }
}

TEST(NetmonEnumerate, PrefixTheMaskConversionRejectsLeavesTheAddressOut) {
    // An IPv4 prefix has at most 32 bits, so /33 has no mask. It stands between two good addresses
    // to show that the one before it is kept and the one after it is still read.
    Scripted s({Ok(
        {Adapter(2, "eth0", {V4(10, 0, 0, 5, 24), V4(10, 0, 9, 9, 33), V6("2001:db8::1", 64)})})});
    std::vector<Peer::Info> out;
    ASSERT_EQ(Peer::Enumerate(*s.monitor, out, 0), OV_S_OK);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0].ipv4Address, NetOrder(10, 0, 0, 5));
    EXPECT_EQ(out[0].ipv4Mask, NetOrder(255, 255, 255, 0));
    ASSERT_EQ(out[0].ipv6Addresses.size(), 1U);
    // The map's value is the mask made from the prefix: 64 bits are four groups of ffff.
    EXPECT_EQ(out[0].ipv6Addresses.begin()->second.to_string(), "ffff:ffff:ffff:ffff::");
}

// The system's conversion of a prefix length to an IPv4 mask, as the enumeration uses it.
TEST(NetmonEnumerate, Ipv4MaskConversion) {
    // Starts at a value other than the expected 0, so that a conversion that wrote nothing would
    // be noticed.
    std::uint32_t mask = 1;
    ASSERT_TRUE(ov::platform::ConvertLengthToIpv4Mask(0, mask));
    EXPECT_EQ(mask, 0U);
    ASSERT_TRUE(ov::platform::ConvertLengthToIpv4Mask(20, mask));
    // 20 bits are 8 + 8 + 4, and four leading ones in a byte make 240. The result is in network
    // byte order, as the addresses are.
    EXPECT_EQ(mask, NetOrder(255, 255, 240, 0));
    ASSERT_TRUE(ov::platform::ConvertLengthToIpv4Mask(32, mask));
    EXPECT_EQ(mask, 0xFFFFFFFFU);
    // A refused length must leave the caller's value as it was.
    mask = 7;
    EXPECT_FALSE(ov::platform::ConvertLengthToIpv4Mask(33, mask));
    EXPECT_EQ(mask, 7U);
}

TEST(NetmonEnumerate, AppendsAfterEarlierEntries) {
    Scripted s({Ok({Adapter(2, "eth0", {V4(10, 0, 0, 5, 24)})})});
    // Two entries are there already, so the new one must land at index 2 with the others still in
    // front.
    std::vector<Peer::Info> out(2);
    ASSERT_EQ(Peer::Enumerate(*s.monitor, out, 0), OV_S_OK);
    ASSERT_EQ(out.size(), 3U);
    EXPECT_EQ(out[2].description, L"eth0");
}

// Two infos that compare equal mean no change to the monitor, so every difference tested here
// except the flags must count. Each step first copies a into b again, which keeps it to one
// difference at a time.
TEST(NetmonInterfaceInfo, EqualityIgnoresFlagsOnly) {
    Peer::Info a;
    a.description = L"eth0";
    a.ipv4Address = NetOrder(10, 0, 0, 1);
    a.ipv4Mask = NetOrder(255, 0, 0, 0);
    a.ipv6Addresses.emplace(boost::asio::ip::make_address_v6("2001:db8::1"),
                            boost::asio::ip::make_address_v6("ffff::"));
    Peer::Info b = a;
    b.inclusionFlags = NETIF_INCLUDE_DOWN;
    EXPECT_TRUE(a == b);
    b = a;
    b.description = L"eth1";
    EXPECT_FALSE(a == b);
    b = a;
    b.ipv4Mask = 0;
    EXPECT_FALSE(a == b);
    b = a;
    b.ipv6Addresses.emplace(boost::asio::ip::make_address_v6("2001:db8::2"),
                            boost::asio::ip::make_address_v6("ffff::"));
    EXPECT_FALSE(a == b);
    b = a;
    boost::asio::ip::address_v6 scoped = boost::asio::ip::make_address_v6("2001:db8::1");
    // The 16 address bytes are the same as in a; the scope id alone makes it another address.
    scoped.scope_id(3);
    b.ipv6Addresses = {{scoped, boost::asio::ip::make_address_v6("ffff::")}};
    EXPECT_FALSE(a == b);
}

TEST(NetmonInterfaceInfo, RelevantWithAnAddressOnly) {
    auto m = Peer::Make();
    Peer::Info info;
    // A mask and a description without an address do not make an interface relevant.
    info.ipv4Mask = 0xFFFFFFFF;
    info.description = L"x";
    EXPECT_FALSE(Peer::IsRelevant(*m, info));
    // The unspecified address :: is present as an entry but does not count as an address.
    info.ipv6Addresses.emplace(boost::asio::ip::address_v6(),
                               boost::asio::ip::make_address_v6("ffff::"));
    EXPECT_FALSE(Peer::IsRelevant(*m, info));
    // One real address is enough, even beside the unspecified one and with an empty mask.
    info.ipv6Addresses.emplace(boost::asio::ip::make_address_v6("fd00::1"),
                               boost::asio::ip::address_v6());
    EXPECT_TRUE(Peer::IsRelevant(*m, info));
    Peer::Info v4;
    v4.ipv4Address = NetOrder(192, 0, 2, 1);
    EXPECT_TRUE(Peer::IsRelevant(*m, v4));
}

// Change detection against the snapshot, one step per row: the list the source answers and
// what that notification reports (0 = nothing).
TEST(NetmonChangeDetection, ReportsAgainstTheSnapshot) {
    using A = std::vector<ov::platform::AdapterRecord>;
    const auto eth0 = Adapter(2, "eth0", {V4(10, 0, 0, 5, 24)});
    const auto eth0b = Adapter(2, "eth0", {V4(10, 0, 0, 6, 24)});
    const auto bare0 = Adapter(2, "eth0", {});
    const auto eth1 = Adapter(3, "eth1", {V6("2001:db8::7", 64)});
    const auto bare1 = Adapter(3, "eth1", {});
    // Each row is compared with the list of the row before it. A relevant interface that is not in
    // the snapshot gives ADDED, and this wins over a removal in the same step; otherwise a shorter
    // list gives REMOVED. So {eth0, bare1} followed by {eth1} is ADDED although the count falls
    // from 2 to 1, and {eth0b} followed by {bare0} is silent because the count stays 1.
    struct Step {
        A adapters;
        int expected;
    } steps[] = {
        {{eth0}, NETIF_NOTIFY_ADDED},         // new relevant interface
        {{eth0}, 0},                          // same again
        {{eth0, eth1}, NETIF_NOTIFY_ADDED},   // a second one
        {{eth0}, NETIF_NOTIFY_REMOVED},       // one of two goes
        {{eth0b}, NETIF_NOTIFY_ADDED},        // an address changes
        {{bare0}, 0},                         // loses every address, count unchanged
        {{eth0, bare1}, NETIF_NOTIFY_ADDED},  // eth0 back; eth1 is not relevant
        {{eth1}, NETIF_NOTIFY_ADDED},         // one goes while a relevant one is new
        {{}, NETIF_NOTIFY_REMOVED},
    };
    Scripted s({Ok({})});
    ovtest::RecordingObserver observer;
    ASSERT_EQ(s.monitor->RegisterForNetworkChange(&observer), OV_S_OK);
    std::size_t seen = 0;
    int n = 0;
    for (const Step& step : steps) {
        s.source->SetScript({Ok(step.adapters)});
        ASSERT_EQ(Peer::RoutingTableChange(*s.monitor), OV_S_OK);
        const auto got = observer.Interfaces();
        if (step.expected == 0) {
            EXPECT_EQ(got.size(), seen) << "step " << n;
        } else {
            // Exactly one report per step, even when one interface goes as another comes. It is an
            // assertion because back() below needs an entry.
            ASSERT_EQ(got.size(), seen + 1) << "step " << n;
            EXPECT_EQ(got.back(), step.expected) << "step " << n;
        }
        seen = got.size();
        // The snapshot takes the whole list, adapters without an address included, and is replaced
        // on silent steps too.
        EXPECT_EQ(Peer::Snapshot(*s.monitor).size(), step.adapters.size()) << "step " << n;
        ++n;
    }
    // The observer was declared after the monitor and is destroyed before it, so it must be off
    // the list by then.
    s.monitor->DeRegisterForNetworkChange(&observer);
}

TEST(NetmonChangeDetection, FailedEnumerationKeepsTheSnapshotAndReportsNothing) {
    Scripted s({Ok({Adapter(2, "eth0", {V4(10, 0, 0, 5, 24)})})});
    ovtest::RecordingObserver observer;
    s.monitor->RegisterForNetworkChange(&observer);
    ASSERT_EQ(Peer::RoutingTableChange(*s.monitor), OV_S_OK);
    // If the failure were taken for an empty list, eth0 would be reported as removed now and as
    // added again at the next good query.
    s.source->SetScript({{std::make_error_code(std::errc::io_error), 0, {}}});
    EXPECT_EQ(Peer::RoutingTableChange(*s.monitor), OV_E_FAIL);
    EXPECT_EQ(Peer::Snapshot(*s.monitor).size(), 1U);
    EXPECT_EQ(observer.Interfaces().size(), 1U);
    s.monitor->DeRegisterForNetworkChange(&observer);
}

// The query count shows which notifications got through: the scripted answer succeeds at once, so
// each enumeration costs one query. The filter compares with the last interface notification
// alone, by index and state.
TEST(NetmonNotificationFilter, RepeatedInterfaceNotificationsAreDroppedAddressOnesNever) {
    Scripted s({Ok({})});
    ov::platform::ChangeRow row;
    row.index = 7;
    row.stateKnown = true;
    row.connected = 1;
    Peer::InterfaceNotification(*s.monitor, &row);
    Peer::InterfaceNotification(*s.monitor, &row);  // same index and state: dropped
    EXPECT_EQ(s.source->Queries(), 1U);
    row.connected = 0;  // same index, other state
    Peer::InterfaceNotification(*s.monitor, &row);
    EXPECT_EQ(s.source->Queries(), 2U);
    row.index = 8;
    Peer::InterfaceNotification(*s.monitor, &row);
    row.index = 7;
    // Index 7 with state 0 was seen before, but 8 has replaced it as the last one, so both calls
    // enumerate and the count goes from 2 to 4.
    Peer::InterfaceNotification(*s.monitor, &row);  // another interface came in between
    EXPECT_EQ(s.source->Queries(), 4U);
    // A null row is ignored without a query.
    Peer::InterfaceNotification(*s.monitor, nullptr);
    EXPECT_EQ(s.source->Queries(), 4U);
    // A row without a state (the interface is gone) and a resync after lost notifications
    // always enumerate.
    row.stateKnown = false;
    Peer::InterfaceNotification(*s.monitor, &row);
    Peer::InterfaceNotification(*s.monitor, &row);
    EXPECT_EQ(s.source->Queries(), 6U);
    ov::platform::ChangeRow resync;
    resync.resync = true;
    resync.stateKnown = true;
    Peer::InterfaceNotification(*s.monitor, &resync);
    Peer::InterfaceNotification(*s.monitor, &resync);
    EXPECT_EQ(s.source->Queries(), 8U);
    row.stateKnown = true;
    // Address notifications skip the filter, so two equal rows cost two queries.
    Peer::AddressNotification(*s.monitor, &row);
    Peer::AddressNotification(*s.monitor, &row);
    EXPECT_EQ(s.source->Queries(), 10U);
}

TEST(NetmonObservers, TwoRegistrationsTwoCallsInOrderAndDeregistrationRemovesAll) {
    ovtest::LogCapture log;
    Scripted s({Ok({})});
    std::vector<std::string> calls;
    // Both observers write to one shared list, which makes the order of calls between them
    // visible. The overrides replace the recording of the base class, so its own lists stay empty
    // here.
    struct Named : ovtest::RecordingObserver {
        std::vector<std::string>* calls;
        std::string name;
        Named(std::vector<std::string>* c, std::string n) : calls(c), name(std::move(n)) {}
        void OnInterfaceChange(NETIF_NOTIFY_TYPE t) override {
            calls->push_back(name + ":if" + std::to_string(t));
        }
        void OnNetworkStateChange(NETWORK_STATE st) override {
            calls->push_back(name + ":net" + std::to_string(st));
        }
    } a(&calls, "a"), b(&calls, "b");
    ASSERT_EQ(s.monitor->RegisterForNetworkChange(&a), OV_S_OK);
    ASSERT_EQ(s.monitor->RegisterForNetworkChange(&b), OV_S_OK);
    // A second registration of the same observer is accepted and adds another entry at the end,
    // hence the order a, b, a below.
    ASSERT_EQ(s.monitor->RegisterForNetworkChange(&a), OV_S_OK);
    Peer::NotifyInterface(*s.monitor, NETIF_NOTIFY_ADDED);
    Peer::NotifyState(*s.monitor, NETWORK_STATE_REACHABLE);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"a:if2", "b:if2", "a:if2", "a:net1", "b:net1", "a:net1"}));
    calls.clear();
    // One call takes out both entries of a, so only b is called afterwards.
    ASSERT_EQ(s.monitor->DeRegisterForNetworkChange(&a), OV_S_OK);
    Peer::NotifyInterface(*s.monitor, NETIF_NOTIFY_REMOVED);
    Peer::NotifyState(*s.monitor, NETWORK_STATE_UNREACHABLE);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:if1", "b:net0"}));
    // Deregistering what is not registered changes nothing; null is refused.
    EXPECT_EQ(s.monitor->DeRegisterForNetworkChange(&a), OV_S_OK);
    EXPECT_EQ(s.monitor->RegisterForNetworkChange(nullptr), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(s.monitor->DeRegisterForNetworkChange(nullptr), OV_E_INVALID_PARAMETER);
    // The number in the log line is the state passed on, here 0 for unreachable.
    auto rec = log.WaitFor("Network change detected. (0)");
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->function(),
              "OVRuntime::NetworkMonitor::CNetworkMonitor::notifyNetworkStateChange");
    s.monitor->DeRegisterForNetworkChange(&b);
}

// A monitor that was never started counts as stopped. Starting a check on it gives the same code
// as starting one while another runs, and the counter stays at 0, so the refusal leaves no check
// behind to cancel.
TEST(NetmonLifecycle, StopWhenStoppedAndCheckOnStoppedMonitorAreRefused) {
    Scripted s({Ok({})});
    EXPECT_EQ(s.monitor->Stop(), OV_E_INVALID_STATE);
    EXPECT_EQ(Peer::StartCheck(*s.monitor), OV_E_ALREADY_STARTED);
    EXPECT_EQ(Peer::CheckCounter(*s.monitor), 0);
    EXPECT_EQ(Peer::CancelCheck(*s.monitor), OV_E_INVALID_STATE);
}

// Compares addresses, since the shared monitor must be the same object at each call; the other
// tests make their own through Peer and so do not disturb it.
TEST(NetmonLifecycle, GetInstanceIsOneObject) {
    EXPECT_EQ(&CNetworkMonitor::GetInstance(), &CNetworkMonitor::GetInstance());
}

}  // namespace
