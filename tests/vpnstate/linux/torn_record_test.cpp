// A reader started over a torn record (left by a writer killed inside its write, which random
// kills produce often enough here) neither hands it out nor notifies, and follows the next whole
// write.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kData;
using vpntest::kReader;

}  // namespace

// First a torn record is produced and left in the region, then a reader is started over it. The
// reader must hold the initial state and stay silent until a whole record is written.
TEST(TornRecord, ReaderNeverHandsOutATornRecordAndFollowsTheNextWholeWrite) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    ASSERT_TRUE(ok);
    // Used to test the record after each kill and, at the end, to write the whole record.
    CSharedMemory probe(kReader, ok);
    ASSERT_TRUE(ok);
    // Writers killed until one dies inside its write.
    std::vector<unsigned char> record(kData);
    bool torn = false;
    for (int attempt = 0; attempt < 100 && !torn; ++attempt) {
        ovtest::ChildProcess killed("busywriter", {"119"});  // 0x77 throughout
        ASSERT_TRUE(killed.WaitForLine("ready"));
        // Gives the child a moment to be at work, so that a kill can land in the middle of a
        // write.
        std::this_thread::sleep_for(300us);
        killed.Kill();
        unsigned int size = kData;
        // A failed read is the sign of a torn record. The loop then stops without writing, which
        // keeps the torn record in place for the reader.
        torn = !probe.ReadSharedMemory(size, record.data());
    }
    ASSERT_TRUE(torn) << "no writer died inside its write in 100 kills";

    CInterModuleVPNStateReader reader(ok, kReader);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.Start(), OV_S_OK);
    EXPECT_TRUE(log.WaitFor("Unable to fetch the current VPN state"));
    auto state = std::make_unique<VPNSharedState>();
    auto expected = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*expected);
    // The reader has read no good record yet, so what it hands out must equal the initial state
    // byte for byte.
    reader.GetVPNState(*state);
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), sizeof *state), 0)
        << "the torn record was handed out";

    class Counter : public IVpnStateChangeObserver {
    public:
        void OnVpnStateChange() override { ++calls; }
        std::atomic<int> calls{0};
    } counter;
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&counter), OV_S_OK);
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    bool failedRead = false;
    // A pulse sent before the reader's thread is waiting is lost, so up to 20 are sent, each
    // followed by a wait of 200ms for the log line.
    for (int i = 0; i < 20 && !failedRead; ++i) {
        event.SignalAll();
        failedRead =
            log.WaitFor("VPN notified the state/tnd change but unable to read the change", 200ms)
                .has_value();
    }
    EXPECT_TRUE(failedRead);
    EXPECT_EQ(counter.calls.load(), 0) << "no notification for a record that cannot be read";

    // 42 sets this record apart from the initial state, so the last comparison passes only if the
    // reader has taken over the new write.
    expected->field2 = 42;
    unsigned int size = kData;
    ASSERT_TRUE(probe.WriteToSharedMemory(expected.get(), size));
    // Writing does not wake the reader by itself; pulses are repeated until a notification
    // arrives.
    ASSERT_TRUE(vpntest::WaitUntil([&] {
        event.SignalAll();
        return counter.calls.load() > 0;
    }));
    reader.GetVPNState(*state);
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), sizeof *state), 0);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
    // The counter is declared after the reader and so is destroyed before it; its registration
    // must end first.
    reader.DeRegisterForVpnStateChangeNotification(&counter);
}
