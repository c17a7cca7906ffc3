// The VPN state reader and writer between forked processes: the writer's initial record,
// pulses from another process, a lock held elsewhere.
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
#include "process_support.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kReader;
using vpntest::MakeReader;
using vpntest::Observer;
using vpntest::Pulse;
using vpntest::PulseUntilNotified;
using vpntest::U32At;

}  // namespace

// Namespace and pipes are set up before the fork so that both processes share them. They are also
// declared before the child: if an ASSERT leaves the test early, the child is killed before its
// pipes are closed.
TEST(VpnStateReader, WriterInAnotherProcessResetsRegionToTheInitialRecord) {
    vpntest::ScopedNamespace ns;
    // A user already holds the region with other contents; the writer's construction resets it.
    bool ok = false;
    CSharedMemory holder(kReader, ok);
    ASSERT_TRUE(ok);
    auto junk = std::make_unique<VPNSharedState>();
    // With this fill every 32-bit word is 0x5A5A5A5A, so none of the small values expected below
    // can be a leftover.
    std::memset(junk.get(), 0x5A, sizeof *junk);
    unsigned int size = sizeof *junk;
    ASSERT_TRUE(holder.WriteToSharedMemory(junk.get(), size));

    vpntest::Channel ready, release;
    vpntest::Child writer([&] {
        bool writerOk = false;
        CInterModuleVPNStateReaderWriter w(writerOk, INTER_PROCESS_ROLE_WRITER);
        if (!writerOk) return 1;
        ready.Send();
        // Keeps the writer object alive while the parent reads; a timeout here ends the child just
        // as a byte does.
        release.Receive();
        return 0;
    });
    // The reader must not start before the reset is done. A child whose construction failed exits
    // without sending, so this wait runs out after 10 s and yields 0.
    ASSERT_NE(ready.Receive(), 0);
    auto reader = MakeReader();
    ASSERT_EQ(reader->Start(), OV_S_OK);
    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    // The literals pin the record independently of OvInitialVPNState: the comparison below would
    // still agree if that function and the writer changed together. The offset grows by 4 per
    // word, so i = 3 looks at 12 and expects 2.
    const std::uint32_t expected[] = {1, 0, 0, 2, 4, 5};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(U32At(*state, 4 * i), expected[i]) << i;
    auto initial = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*initial);
    EXPECT_EQ(std::memcmp(state.get(), initial.get(), sizeof *state), 0);
    EXPECT_EQ(U32At(*state, 47580), 5u);
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    release.Send();
    EXPECT_EQ(writer.Wait(), 0);
}

// The child acts only on command: 'p' writes the record and pulses, 'q' ends it with 0, and 20 s
// of silence ends it with 1. A region it could not open shows only at the first 'p', as exit
// status 2.
TEST(VpnStateReader, OnePulseFromAnotherProcessGivesOneNotificationPerRegistration) {
    vpntest::ScopedNamespace ns;
    vpntest::Channel command, pulsed;
    // Forked before the reader starts its thread.
    vpntest::Child writer([&] {
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        auto state = std::make_unique<VPNSharedState>();
        OvInitialVPNState(*state);
        state->field0 = 42;
        for (;;) {
            const char c = command.Receive(20s);
            if (c != 'p') return c == 'q' ? 0 : 1;
            unsigned int size = sizeof *state;
            CInterProcessSync event(kReader);
            // The record is written before the signal, so a reader woken by it already finds
            // field0 = 42.
            if (!ok || !shm.WriteToSharedMemory(state.get(), size) || !event.initEvent() ||
                !event.SignalAll())
                return 2;
            pulsed.Send();
        }
    });
    auto reader = MakeReader();
    std::mutex orderMutex;
    std::vector<char> order;
    // Callbacks append while the test thread may look at the vector, hence the mutex on both
    // sides.
    auto record = [&](char who) {
        const std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(who);
    };
    Observer a([&](int) { record('a'); });
    Observer b([&](int) { record('b'); });
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&a), OV_S_OK);
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&b), OV_S_OK);
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&b), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    ASSERT_TRUE(PulseUntilNotified(a, [&] {
        // May run more than once, so each command waits for its answer before another is sent. A
        // failed ASSERT leaves only this lambda, not the test.
        command.Send('p');
        ASSERT_NE(pulsed.Receive(), 0);
    }));
    std::this_thread::sleep_for(300ms);  // room for any notification too many
    // Pulses that came before the thread was waiting leave no trace, so repeated attempts still
    // add up to one round: a once, b twice.
    EXPECT_EQ(a.calls.load(), 1);
    EXPECT_EQ(b.calls.load(), 2) << "registered twice";
    {
        const std::lock_guard<std::mutex> guard(orderMutex);
        EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'b'})) << "registration order";
    }
    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    EXPECT_EQ(state->field0, 42u);
    command.Send('q');
    EXPECT_EQ(writer.Wait(), 0);
}

// The child opens the lock at once but takes it only on 'l', after Start has succeeded, so that
// the failing read is the one caused by a pulse.
TEST(VpnStateReader, PulseWhileTheLockIsHeldElsewhereGivesNoNotification) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    vpntest::Channel command, locked;
    vpntest::Child holder([&] {
        CInterProcessSync lock(kReader);
        if (!lock.initLock()) return 1;
        if (command.Receive(20s) != 'l' || !lock.Lock()) return 2;
        locked.Send();
        // Any byte releases the lock, and so does 20 s without one; the checks that rely on it
        // being held have that long.
        command.Receive(20s);
        return lock.Unlock() ? 0 : 3;
    });
    auto reader = MakeReader();
    Observer observer;
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    command.Send('l');
    ASSERT_NE(locked.Receive(), 0);
    const char* lines[][2] = {
        {"Unable to read from the memory location, buff size required = 159008",
         "CInterModuleVPNStateReaderWriter::GetCurrentState"},
        {"Unable to fetch the current network state",
         "CInterModuleVPNStateReader::readCurrentVpnState"},
        {"VPN notified the state/tnd change but unable to read the change",
         "CInterModuleVPNStateReader::thread_Proc"},
    };
    // A pulse reaches only a thread inside its wait, which a just-started one may not be in yet.
    decltype(log.WaitFor("")) first;
    // An empty result lets the loop begin, and the first captured line ends it: at most ten
    // pulses, each given 2 s to show up in the log.
    for (int attempt = 0; attempt < 10 && !first; ++attempt) {
        Pulse();
        first = log.WaitFor(lines[0][0], 2s);
    }
    ASSERT_TRUE(first) << lines[0][0];
    EXPECT_EQ(first->function(), lines[0][1]);
    // No further pulse is sent, as these lines report the same failed read. Each row decays to a
    // pointer here, so line[0] is the text and line[1] the function.
    for (const auto& line : {lines[1], lines[2]}) {
        auto r = log.WaitFor(line[0], 5s);
        ASSERT_TRUE(r) << line[0];
        EXPECT_EQ(r->function(), line[1]);
    }
    // Checked only after the thread has logged that it could not read the change; earlier, a zero
    // would prove nothing.
    EXPECT_EQ(observer.calls.load(), 0);
    command.Send('u');
    EXPECT_EQ(holder.Wait(), 0);
}

// The lock has to be taken before the writer is constructed. The child keeps it for 10 s at most,
// so the constructor must give up within that time for the failure to appear.
TEST(VpnStateReader, WriterThatCannotWriteTheInitialRecordReportsFailure) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    vpntest::Channel locked, release;
    vpntest::Child holder([&] { return vpntest::HoldLockUntilReleased(locked, release); });
    ASSERT_NE(locked.Receive(), 0);
    // Starts as true so that the false expected below can only come from the constructor.
    bool ok = true;
    auto writer = std::make_unique<CInterModuleVPNStateReaderWriter>(ok, INTER_PROCESS_ROLE_WRITER);
    EXPECT_FALSE(ok);
    auto r = log.WaitFor(
        "Unable to write initial state to the shared memory, buff size required = 159008");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter");
    release.Send();
    EXPECT_EQ(holder.Wait(), 0);
}
