// A writer killed inside its write leaves a record that may be half old, half new: whoever
// takes over the abandoned lock must not hand it out as a good read.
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
#include "process_support.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kData;
using vpntest::kReader;

// Every byte of a record a writer puts there whole is the same.
bool Uniform(const std::vector<unsigned char>& record) {
    for (unsigned char b : record)
        if (b != record[0]) return false;
    return true;
}

}  // namespace

TEST(TornRecord, WriterKilledInsideItsWriteMakesReadsFailUntilAWholeWrite) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);  // keeps the region alive across the writers
    ASSERT_TRUE(ok);
    std::mt19937 random(12345);
    constexpr int kKills = 200;
    int caughtTorn = 0;
    std::vector<unsigned char> record(kData);
    for (int kill = 0; kill < kKills; ++kill) {
        vpntest::Channel started;
        vpntest::Child writer([&] {
            bool made = false;
            CSharedMemory mine(kReader, made);
            if (!made) return 1;
            std::vector<unsigned char> next(kData);
            started.Send();
            // Back-to-back whole writes: nearly all of the time is spent inside one.
            for (unsigned value = 1;; ++value) {
                std::memset(next.data(), static_cast<int>(value & 0xFF), kData);
                unsigned int size = kData;
                mine.WriteToSharedMemory(next.data(), size);
            }
        });
        ASSERT_NE(started.Receive(), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 800));
        writer.Kill();
        ASSERT_EQ(writer.Wait(), 128 + SIGKILL);

        unsigned int size = kData;
        if (shm.ReadSharedMemory(size, record.data())) {
            // The writer died between two writes: the record is one whole write.
            ASSERT_TRUE(Uniform(record)) << "a torn record read as good after kill " << kill;
            continue;
        }
        ++caughtTorn;
        EXPECT_EQ(size, kData);
        ASSERT_NO_FATAL_FAILURE(vpntest::ExpectTornRecordLogged(log));
        size = kData;
        EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "still torn: no write since";

        // One whole write replaces it; reads are good again.
        ASSERT_NO_FATAL_FAILURE(vpntest::ExpectWholeWriteReplacesTheRecord(shm));
    }
    std::cout << "writers killed: " << kKills << ", torn records caught: " << caughtTorn << "\n";
    RecordProperty("kills", kKills);
    RecordProperty("torn_caught", caughtTorn);
    // The kills land inside a write far more often than not; none at all would mean the case
    // was never produced.
    EXPECT_GT(caughtTorn, 0);
}

TEST(TornRecord, ReaderNeverHandsOutATornRecordAndFollowsTheNextWholeWrite) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    ASSERT_TRUE(ok);
    CSharedMemory probe(kReader, ok);
    ASSERT_TRUE(ok);
    // Writers killed until one dies inside its write (before this process starts threads).
    std::vector<unsigned char> record(kData);
    bool torn = false;
    for (int attempt = 0; attempt < 100 && !torn; ++attempt) {
        vpntest::Channel started;
        vpntest::Child killed([&] {
            bool made = false;
            CSharedMemory mine(kReader, made);
            if (!made) return 1;
            std::vector<unsigned char> next(kData, 0x77);
            started.Send();
            for (;;) {
                unsigned int size = kData;
                mine.WriteToSharedMemory(next.data(), size);
            }
        });
        ASSERT_NE(started.Receive(), 0);
        std::this_thread::sleep_for(300us);
        killed.Kill();
        killed.Wait();
        unsigned int size = kData;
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
    for (int i = 0; i < 20 && !failedRead; ++i) {
        event.SignalAll();
        failedRead =
            log.WaitFor("VPN notified the state/tnd change but unable to read the change", 200ms)
                .has_value();
    }
    EXPECT_TRUE(failedRead);
    EXPECT_EQ(counter.calls.load(), 0) << "no notification for a record that cannot be read";

    expected->field2 = 42;
    unsigned int size = kData;
    ASSERT_TRUE(probe.WriteToSharedMemory(expected.get(), size));
    ASSERT_TRUE(vpntest::WaitUntil([&] {
        event.SignalAll();
        return counter.calls.load() > 0;
    }));
    reader.GetVPNState(*state);
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), sizeof *state), 0);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
    reader.DeRegisterForVpnStateChangeNotification(&counter);
}
