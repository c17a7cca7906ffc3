// The VPN state reader in one process: notifications per pulse, the settling re-reads, Stop,
// registration, and the failures with their log lines.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kReader;
using vpntest::MakeReader;
using vpntest::Observer;
using vpntest::Pulse;
using vpntest::PulseUntilNotified;
using vpntest::U32At;

// Goes through a temporary region user of its own, so the record is replaced without the reader
// object taking part. It sends no pulse: the caller decides whether the reader thread gets woken.
// A refused write is recorded as a test failure but does not stop the caller, which may be an
// observer running on the reader's thread.
void WriteRegion(const VPNSharedState& state) {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    unsigned int size = sizeof state;
    EXPECT_TRUE(ok && shm.WriteToSharedMemory(&state, size));
}

// The system's code for an object name that does not fit.
int NameTooLongCode() {
    std::string name;
    // Asking for a name with a 300-character prefix yields the code itself, so the log checks need
    // no number written into the test.
    return ov::platform::SharedObjectName(std::string(300, 'n'), "HalvexOvNamedEvent", name)
        .value();
}

}  // namespace

TEST(VpnStateReader, ReaderThatCreatesTheRegionHandsOutZeros) {
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    // The record is 159008 bytes, so the tests keep their copies on the heap and not on a thread's
    // stack.
    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    EXPECT_EQ(U32At(*state, 0), 1u) << "before Start: the initial record";
    ASSERT_EQ(reader->Start(), OV_S_OK);
    reader->GetVPNState(*state);
    const auto zeros = std::make_unique<VPNSharedState>();
    std::memset(zeros.get(), 0, sizeof *zeros);
    // Start replaced the initial record with the region's content. Nobody has written to the new
    // region, so even the leading 1 seen before Start is now 0.
    EXPECT_EQ(std::memcmp(state.get(), zeros.get(), sizeof *state), 0);
}

TEST(VpnStateReader, ChangesDuringTheObserversRunGiveFurtherNotificationsAtMostEleven) {
    struct Case {
        int changes;  // leading-byte changes the writer makes while observers run
        int expected;
    } cases[] = {{0, 1}, {3, 4}, {10, 11}, {25, 26}};  // past ten at once, the next look finds
                                                       // the rest: every change is told
    for (const Case& c : cases) {
        vpntest::ScopedNamespace ns;
        auto reader = MakeReader();
        auto next = std::make_unique<VPNSharedState>();
        OvInitialVPNState(*next);
        Observer observer([&](int n) {
            if (n <= c.changes) {
                next->field0 = 1000 + static_cast<std::uint32_t>(n);
                WriteRegion(*next);
            }
        });
        ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
        ASSERT_EQ(reader->Start(), OV_S_OK);
        ASSERT_TRUE(PulseUntilNotified(observer));
        vpntest::WaitUntil([&] { return observer.calls.load() >= c.expected; }, 3s);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(observer.calls.load(), c.expected) << c.changes << " changes";
        ASSERT_EQ(reader->Stop(), OV_S_OK);
    }
}

TEST(VpnStateReader, OnlyTheLeadingTwentyBytesCountButGetVPNStateReturnsEverything) {
    struct Case {
        std::size_t offset;  // where the observer's one change lands
        // The limits on both sides: 19 is the last byte that counts, 20 the first that does not,
        // and 159007 the last byte of the whole record.
        int expected;
    } cases[] = {{16, 2}, {19, 2}, {20, 1}, {24, 1}, {159007, 1}};
    for (const Case& c : cases) {
        vpntest::ScopedNamespace ns;
        auto reader = MakeReader();
        auto next = std::make_unique<VPNSharedState>();
        // The new region is all zeros too, so writing this record changes exactly one byte, the
        // one at the case's offset.
        std::memset(next.get(), 0, sizeof *next);
        reinterpret_cast<unsigned char*>(next.get())[c.offset] = 0x77;
        Observer observer([&](int n) {
            if (n == 1) WriteRegion(*next);
        });
        ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
        ASSERT_EQ(reader->Start(), OV_S_OK);
        ASSERT_TRUE(PulseUntilNotified(observer));
        vpntest::WaitUntil([&] { return observer.calls.load() >= c.expected; }, 3s);
        std::this_thread::sleep_for(300ms);  // room for a call too many
        EXPECT_EQ(observer.calls.load(), c.expected) << "offset " << c.offset;
        auto state = std::make_unique<VPNSharedState>();
        reader->GetVPNState(*state);
        // A change that brought no second notification, such as the one at offset 159007, must
        // still show up in this comparison of the whole record.
        EXPECT_EQ(std::memcmp(state.get(), next.get(), sizeof *state), 0) << "offset " << c.offset;
    }
}

// The host takes copies while the writer publishes; in the second case it also calls
// GetCurrentState, public on a started reader too, which reads beside the thread's reads and
// swaps: neither may race with the thread (the sanitizer build checks) nor spoil a record.
TEST(VpnStateReader, GetVPNStateNeverHandsOutAHalfReplacedRecord) {
    for (const bool alsoReads : {false, true}) {
        SCOPED_TRACE(alsoReads ? "beside GetCurrentState" : "copies only");
        vpntest::ScopedNamespace ns;
        auto reader = MakeReader();
        ASSERT_EQ(reader->Start(), OV_S_OK);
        std::atomic<bool> done{false};
        std::atomic<int> failed{0};
        std::atomic<int> torn{0};
        std::thread host([&] {
            auto copy = std::make_unique<VPNSharedState>();
            while (!done.load()) {
                if (alsoReads && !reader->GetCurrentState()) ++failed;
                reader->GetVPNState(*copy);
                const auto* bytes = reinterpret_cast<const unsigned char*>(copy.get());
                for (std::size_t i = 1; i < sizeof *copy; i += 997)
                    if (bytes[i] != bytes[0]) ++torn;
            }
        });
        auto record = std::make_unique<VPNSharedState>();
        for (int v = 1; v <= 40; ++v) {
            std::memset(record.get(), v, sizeof *record);
            WriteRegion(*record);
            Pulse();
            std::this_thread::sleep_for(3ms);
        }
        auto state = std::make_unique<VPNSharedState>();
        EXPECT_TRUE(vpntest::WaitUntil([&] {
            reader->GetVPNState(*state);
            return std::memcmp(state.get(), record.get(), sizeof *state) == 0;
        })) << "the last record reaches the reader";
        done.store(true);
        host.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(torn.load(), 0);
    }
}

// A write the pulse did not reach is found by the region's write count on the thread's next
// look; a host's GetCurrentState in between has read that write, but not for the reader's copy,
// so it must not hide the write from the thread.
TEST(VpnStateReader, AHostsGetCurrentStateDoesNotHideAnUnpulsedWrite) {
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    ASSERT_EQ(reader->Start(), OV_S_OK);
    std::this_thread::sleep_for(1s);  // idle: the thread now looks about every half second
    auto record = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*record);
    record->field1 = 77;
    WriteRegion(*record);  // no pulse
    ASSERT_TRUE(reader->GetCurrentState());
    auto state = std::make_unique<VPNSharedState>();
    EXPECT_TRUE(vpntest::WaitUntil([&] {
        reader->GetVPNState(*state);
        return state->field1 == 77u;
    }));
}
TEST(VpnStateReader, StopEndsTheThreadWithinAboutHalfASecondAndRepeats) {
    vpntest::ScopedNamespace ns;
    auto idle = MakeReader();
    EXPECT_EQ(idle->Stop(), OV_S_OK) << "never started";
    EXPECT_EQ(idle->Stop(), OV_S_OK);

    auto reader = MakeReader();
    ASSERT_EQ(reader->Start(), OV_S_OK);
    EXPECT_EQ(reader->Start(), OV_E_ALREADY_STARTED);
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    // The thread waits in steps of 500 ms; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 50ms);
    EXPECT_EQ(reader->Start(), OV_E_ALREADY_STARTED);

    // Destroying a running reader waits for its thread before releasing what it uses.
    Observer observer;
    auto running = MakeReader();
    ASSERT_EQ(running->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(running->Start(), OV_S_OK);
    ASSERT_TRUE(PulseUntilNotified(observer));
    running.reset();
}

TEST(VpnStateReader, StopFromAnObserverEndsTheThreadWithoutWaitingForItself) {
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    CInterModuleVPNStateReader* raw = reader.get();
    std::atomic<bool> finished{false};
    Observer observer([raw, &finished](int) {
        EXPECT_EQ(raw->Stop(), OV_S_OK);
        // The observer counts its call before running this function, so the host gets on to its
        // own Stop while this sleep lasts. Without the sleep the callback could be over by then,
        // and the test would not show that the host's Stop waits.
        std::this_thread::sleep_for(200ms);
        finished.store(true);
    });
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    ASSERT_TRUE(PulseUntilNotified(observer));
    // The host's Stop still waits for the thread, so no observer runs once it has returned.
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(observer.calls.load(), 1);
}

TEST(VpnStateReader, ObserverThatThrowsIsLoggedAndTheThreadRunsOn) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    // The call is counted before the exception leaves the observer, so `calls` still shows that
    // the notification arrived.
    Observer thrower([](int) { throw std::runtime_error("observer trouble"); });
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&thrower), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    ASSERT_TRUE(PulseUntilNotified(thrower));
    auto r = log.WaitFor("An observer failed to handle the change - observer trouble");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReader::thread_Proc");
    // A pulse reaches only a thread inside its wait, which the thread may not be back in yet.
    const int before = thrower.calls.load();
    bool notified = false;
    for (int attempt = 0; attempt < 10 && !notified; ++attempt) {
        Pulse();
        notified = vpntest::WaitUntil([&] { return thrower.calls.load() > before; }, 3s);
    }
    EXPECT_TRUE(notified) << "still notified after the exception";
    EXPECT_EQ(reader->Stop(), OV_S_OK);
}

TEST(VpnStateReader, StartAfterStopIsRefused) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    EXPECT_EQ(reader->Start(), OV_E_INVALID_STATE);
    EXPECT_TRUE(log.WaitFor("The reader was stopped"));
}

TEST(VpnStateReader, NullObserverIsRefusedAndDeregistrationRemovesEveryCopy) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    EXPECT_EQ(reader->RegisterForVpnStateChangeNotification(nullptr), OV_E_FAIL);
    auto r = log.WaitFor("Bad Parameter Passed, Slot to be signalled NULL");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReader::RegisterForVpnStateChangeNotification");
    EXPECT_EQ(reader->DeRegisterForVpnStateChangeNotification(nullptr), OV_E_FAIL);
    r = log.WaitFor("Bad Parameter Passed, Slot to be signalled NULL");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReader::DeRegisterForVpnStateChangeNotification");

    Observer gone, kept;
    // Removing an observer that was never registered counts as success; only null is refused.
    EXPECT_EQ(reader->DeRegisterForVpnStateChangeNotification(&gone), OV_S_OK) << "not registered";
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&gone), OV_S_OK);
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&kept), OV_S_OK);
    // `gone` is now registered twice, with `kept` between the two entries. The single
    // deregistration below must remove both and leave `kept` in place.
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&gone), OV_S_OK);
    EXPECT_EQ(reader->DeRegisterForVpnStateChangeNotification(&gone), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    // The call to `kept` proves that a pulse got through, so the zero count of `gone` means it was
    // removed and not that nothing happened.
    ASSERT_TRUE(PulseUntilNotified(kept));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(gone.calls.load(), 0);
    EXPECT_EQ(kept.calls.load(), 1);
}

TEST(VpnStateReader, StartWithoutTheNamedEventFailsAndStartsNoThread) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    // Set only after the reader exists, so its region was opened under a usable name and just the
    // event, which Start opens, fails.
    const ovtest::ScopedEnv longName("OVRUNTIME_NAMESPACE", std::string(300, 'e'));
    EXPECT_EQ(reader->Start(), OV_E_FAIL);
    auto r = log.WaitFor("Unable to fetch the named event - " + std::to_string(NameTooLongCode()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterProcessSync::initEvent");
    r = log.WaitFor("Unable to initialize the named event");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReader::Start");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms) << "no thread to wait for";
}

TEST(VpnStateReader, ReaderWithoutTheRegionIsUsableAndKeepsTheInitialRecord) {
    ovtest::LogCapture log;
    // Set before construction this time, so it is the region that cannot be opened.
    ovtest::ScopedEnv longName("OVRUNTIME_NAMESPACE", std::string(300, 'r'));
    // Starts as true, so the false checked below must have been stored by the constructor.
    bool ok = true;
    auto reader = std::make_unique<CInterModuleVPNStateReader>(ok, kReader);
    EXPECT_FALSE(ok);
    auto r = log.WaitFor("CSharedMemory failed");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter");
    EXPECT_FALSE(reader->GetCurrentState());
    EXPECT_TRUE(
        log.WaitFor("Unable to read from the memory location, buff size required = 159008"));
    auto state = std::make_unique<VPNSharedState>();
    // The failed read just above must not have disturbed the stored record, which still equals the
    // initial one byte for byte.
    reader->GetVPNState(*state);
    auto initial = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*initial);
    EXPECT_EQ(std::memcmp(state.get(), initial.get(), sizeof *state), 0);
    longName.Set(std::nullopt);
}

// A write published right after Start, before the new thread's first wait is in place, is
// neither lost to the observer nor to GetVPNState (the pulse alone reaches only the waiters of
// its moment).
TEST(VpnStateReader, AWritePublishedRightAfterStartIsToldAndRead) {
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory region(kReader, ok);
    ASSERT_TRUE(ok);
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    auto record = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*record);
    int told = 0;
    for (std::uint32_t i = 1; i <= 1000; ++i) {
        auto reader = MakeReader();
        Observer observer;
        ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
        ASSERT_EQ(reader->Start(), OV_S_OK);
        record->field1 = i;
        unsigned int size = sizeof *record;
        ASSERT_TRUE(region.WriteToSharedMemory(record.get(), size));
        ASSERT_TRUE(event.SignalAll());
        auto state = std::make_unique<VPNSharedState>();
        const bool seen = vpntest::WaitUntil([&] {
            reader->GetVPNState(*state);
            return observer.calls.load() > 0 && state->field1 == i;
        });
        ASSERT_TRUE(seen) << "race " << i << " lost after " << told << " told";
        ++told;
        ASSERT_EQ(reader->Stop(), OV_S_OK);
    }
    EXPECT_EQ(told, 1000);
}

// An observer that destroys its reader: the thread cannot wait for itself, so it ends once the
// observer returns and frees what it used; nothing aborts, and the sanitizers see no use after
// free or leak.
TEST(VpnStateReader, AnObserverMayDestroyItsReader) {
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    std::atomic<int> destroyed{0};
    Observer observer([&](int n) {
        if (n == 1) {
            reader.reset();
            ++destroyed;
        }
    });
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    ASSERT_TRUE(PulseUntilNotified(observer));
    ASSERT_TRUE(vpntest::WaitUntil([&] { return destroyed.load() == 1; }));
    EXPECT_EQ(reader, nullptr);
}
