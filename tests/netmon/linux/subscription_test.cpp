// The change subscriptions on a real kernel, each case in a network namespace of its own.
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netns_child.h"
#include "platform/netmon/adapters.h"
#include "support/event_queue.h"

namespace {

using namespace std::chrono_literals;
using ovtest::ChildChecks;
using ovtest::RunInOwnNetns;
using ovtest::Sh;

// One delivered change: the row, with its type.
struct Change : ov::platform::ChangeRow {
    ov::platform::ChangeType type{};
};

struct Rows {
    ovtest::EventQueue<Change> rows;
    std::atomic<bool> hold{false};  // the callback blocks while set
    // When set, the callback cancels this subscription; atomic because the test thread stores it
    // while a callback may be running.
    std::atomic<ov::platform::Subscription*> cancelInside{nullptr};

    static void Callback(void* context, const ov::platform::ChangeRow* row,
                         ov::platform::ChangeType type) {
        auto* self = static_cast<Rows*>(context);
        while (self->hold.load()) std::this_thread::sleep_for(5ms);
        if (ov::platform::Subscription* s = self->cancelInside.load()) s->Cancel();
        Change change;
        static_cast<ov::platform::ChangeRow&>(change) = *row;
        change.type = type;
        self->rows.Push(change);
    }
    ov::platform::ChangeType LastType() {
        return rows.With([](const auto& r) { return r.back().type; });
    }
    std::size_t Count() { return rows.Size(); }
    // This collector subscribed to `kind`; null when that fails.
    std::unique_ptr<ov::platform::Subscription> Subscribe(
        ov::platform::ChangeKind kind,
        int receiveBufferBytes = ov::platform::kSubscriptionBufferBytes) {
        std::error_code error;
        return ov::platform::Subscribe(kind, Callback, this, error, receiveBufferBytes);
    }
    template <typename Pred>
    bool WaitUntil(Pred pred, std::chrono::milliseconds wait = 3000ms) {
        return rows.WaitUntil(pred, wait);
    }
};

TEST(NetmonSubscription, AddressAndLinkChangesArriveWithTheirInterface) {
    RunInOwnNetns([](ChildChecks& c) {
        Rows addr;
        Rows link;
        auto a = addr.Subscribe(ov::platform::ChangeKind::UnicastAddresses);
        auto l = link.Subscribe(ov::platform::ChangeKind::Interfaces);
        if (!CHILD_EXPECT(c, a && l)) return;
        CHILD_EXPECT(c, Sh("ip link add va type veth peer name vb") == 0);
        const std::uint32_t va = if_nametoindex("va");
        // The pair brings rows for vb as well, so the whole list is searched, and a resync row is
        // not taken for news of va.
        CHILD_EXPECT(c, link.WaitUntil([&](auto& rows) {
            for (const auto& r : rows)
                if (r.index == va && !r.resync) return true;
            return false;
        }));
        // The pair is not set up here, so the kernel adds no IPv6 link-local address and the
        // address rows come from these commands alone.
        CHILD_EXPECT(c, Sh("ip addr add 10.30.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, addr.WaitUntil([&](auto& rows) {
            return !rows.empty() && rows.back().index == va && rows.back().family == AF_INET;
        }));
        CHILD_EXPECT(c, addr.LastType() == ov::platform::kChangeAdded);
        CHILD_EXPECT(c, Sh("ip addr del 10.30.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, addr.WaitUntil([](auto& rows) { return rows.size() >= 2; }));
        CHILD_EXPECT(c, addr.LastType() == ov::platform::kChangeDeleted);
        CHILD_EXPECT(c, a->Cancel());
        // After the cancellation nothing more arrives.
        const std::size_t before = addr.Count();
        CHILD_EXPECT(c, Sh("ip addr add 10.31.0.1/24 dev va") == 0);
        // A row that must not come cannot be waited for, so a fixed pause gives a late one time to
        // show.
        std::this_thread::sleep_for(300ms);
        CHILD_EXPECT(c, addr.Count() == before);
    });
}

TEST(NetmonSubscription, OverrunDeliversOneResync) {
    RunInOwnNetns([](ChildChecks& c) {
        Rows addr;
        CHILD_EXPECT(c, Sh("ip link add va type veth peer name vb") == 0);
        // The smallest receive buffer the kernel allows, and a callback that holds the thread
        // while a burst of changes arrives.
        auto a = addr.Subscribe(ov::platform::ChangeKind::UnicastAddresses, 1);
        if (!CHILD_EXPECT(c, a != nullptr)) return;
        addr.hold = true;
        // This change brings the thread into the callback, where it stays; the 119 addresses from
        // .2 to .120 then pile up unread.
        CHILD_EXPECT(c, Sh("ip addr add 10.40.0.1/32 dev va") == 0);
        std::this_thread::sleep_for(100ms);
        CHILD_EXPECT(c,
                     Sh("for i in $(seq 2 120); do ip addr add 10.40.0.$i/32 dev va; done") == 0);
        // Without this release the callback would record nothing and the wait below would run out.
        addr.hold = false;
        CHILD_EXPECT(c, addr.WaitUntil([](auto& rows) {
            for (const auto& r : rows)
                if (r.resync) return true;
            return false;
        }));
    });
}

TEST(NetmonSubscription, CancelFromInsideItsOwnCallbackDoesNotWaitForItself) {
    RunInOwnNetns([](ChildChecks& c) {
        Rows addr;
        auto a = addr.Subscribe(ov::platform::ChangeKind::UnicastAddresses);
        if (!CHILD_EXPECT(c, a != nullptr)) return;
        // Set before an address changes, so that the first row already cancels from within. A
        // Cancel that waited for its own thread would never return, and no row would be recorded.
        addr.cancelInside = a.get();
        CHILD_EXPECT(c, Sh("ip link add va type veth peer name vb") == 0);
        CHILD_EXPECT(c, Sh("ip addr add 10.50.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, addr.WaitUntil([](auto& rows) { return !rows.empty(); }));
        std::this_thread::sleep_for(100ms);
        a.reset();  // the detached thread has ended or ends on its own
    });
}

// Any local process may send a datagram to a netlink socket's port; only the kernel's
// messages are changes.
TEST(NetmonSubscription, MessagesFromOtherSendersAreDropped) {
    RunInOwnNetns([](ChildChecks& c) {
        Rows addr;
        auto a = addr.Subscribe(ov::platform::ChangeKind::UnicastAddresses);
        if (!CHILD_EXPECT(c, a != nullptr)) return;
        // The groups are 0x10 and 0x100, and the lookup compares the whole mask, so it finds a
        // socket that joined exactly 0x110.
        const std::uint32_t port =
            ovtest::NetlinkListenerPort(RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
        if (!CHILD_EXPECT(c, port != 0)) return;
        CHILD_EXPECT(c, ovtest::ForgeNewAddress(port));
        std::this_thread::sleep_for(300ms);
        CHILD_EXPECT(c, addr.Count() == 0U);
        // The kernel's own message about a real change does arrive.
        CHILD_EXPECT(c, Sh("ip link add va type veth peer name vb") == 0);
        // A row now shows that the subscription still works, so the zero above was not due to a
        // dead listener.
        CHILD_EXPECT(c, Sh("ip addr add 10.60.0.1/24 dev va") == 0);
        CHILD_EXPECT(c, addr.WaitUntil([](auto& rows) { return !rows.empty(); }));
    });
}

}  // namespace
