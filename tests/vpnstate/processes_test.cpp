// The VPN state between real processes (this program started again in the roles of
// child_roles.cpp): a lock held elsewhere or by a holder that died or was killed, the region's
// lifetime, the writer's initial record, pulses from another process, writers killed inside
// their writes.
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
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

using ovtest::ChildProcess;
using vpntest::kData;
using vpntest::kReader;
using vpntest::MakeReader;
using vpntest::Observer;
using vpntest::Pattern;
using vpntest::U32At;

// Every byte of a record a writer puts there whole is the same.
bool Uniform(const std::vector<unsigned char>& record) {
    for (unsigned char b : record)
        if (b != record[0]) return false;
    return true;
}

// The log captured, a fresh namespace, and the region lock held by another process until it is
// told "release".
struct LockHeldElsewhere {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    ChildProcess holder{"holder"};
    bool held = holder.WaitForLine("ready");
};

}  // namespace

TEST(CSharedMemory, LockHeldElsewhereForOverASecondFailsReadAndWrite) {
    LockHeldElsewhere elsewhere;
    ASSERT_TRUE(elsewhere.held);
    auto& log = elsewhere.log;
    auto& holder = elsewhere.holder;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> buf(kData);
    unsigned int size = 77;  // left alone when the lock is not obtained
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 990ms);
    EXPECT_EQ(size, 77u);
    auto r = log.WaitFor("Unable to read the shared memory as the lock was not available");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    EXPECT_EQ(r->priority(), 3);  // error

    size = kData;
    EXPECT_FALSE(shm.WriteToSharedMemory(buf.data(), size));
    EXPECT_TRUE(log.WaitFor("Unable to write to shared memory as the lock was not available"));
    holder.WriteLine("release");
    EXPECT_EQ(holder.Wait(), 0);
    size = kData;
    EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data()));
}

// A holder that ends with the lock (lock_and_exit) and one killed while it holds it (holder):
// the next taker gets it at once, with a warning, and the record written then.
TEST(CSharedMemory, HolderThatDiesWithTheLockDoesNotBlockTheNext) {
    ovtest::LogCapture log;  // one per process: the logger is installed once
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed while holding it" : "ended holding it");
        vpntest::ScopedNamespace ns;
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        ChildProcess holder(killed ? "holder" : "lock_and_exit");
        std::vector<unsigned char> record(kData);
        if (killed) {
            ASSERT_TRUE(holder.WaitForLine("ready"));
            unsigned int size = 77;
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "held elsewhere";
            EXPECT_GE(std::chrono::steady_clock::now() - t0, 990ms);
            EXPECT_EQ(size, 77u) << "left alone when the lock is not obtained";
            auto r = log.WaitFor("Unable to read the shared memory as the lock was not available");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
            EXPECT_EQ(r->priority(), 3);
            holder.Kill();
            EXPECT_EQ(holder.Wait(), ovtest::Process::kKilled);
        } else {
            EXPECT_EQ(holder.Wait(), 0);
        }
        const auto pattern = Pattern(killed ? 6 : 5);
        unsigned int size = kData;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(shm.WriteToSharedMemory(pattern.data(), size)) << "abandoned: taken over";
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
        auto r = log.WaitFor("ended without releasing it");
        ASSERT_TRUE(r) << "an abandoned lock is taken with a warning";
        EXPECT_EQ(r->function(), "CInterProcessSync::Lock");
        EXPECT_EQ(r->priority(), 4);  // warning
        ASSERT_TRUE(shm.ReadSharedMemory(size, record.data())) << "released after the write";
        EXPECT_EQ(record, pattern);
    }
}

TEST(CSharedMemory, SecondProcessSeesWritesAndRegionIsZeroAgainAfterLastUser) {
    vpntest::ScopedNamespace ns;
    const auto pattern = Pattern(11);
    ChildProcess first("region");  // finds the region new and zero-filled, writes the pattern
    ASSERT_TRUE(first.WaitForLine("ready"));
    {
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(shm.createdRegion());
        std::vector<unsigned char> buf(kData);
        unsigned int size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
        EXPECT_EQ(buf, pattern) << "the other process's write";
        first.WriteLine("release");
        EXPECT_EQ(first.Wait(), 0);
        size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
        EXPECT_EQ(buf, pattern) << "survives the first process while we hold it";
        EXPECT_TRUE(shm.RemoveSharedMemory());
        EXPECT_TRUE(shm.RemoveSharedMemory()) << "may be repeated";
        size = kData;
        EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data())) << "no lock any more";
    }
    bool ok = false;
    CSharedMemory again(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(again.createdRegion());
    std::vector<unsigned char> buf(kData, 1);
    unsigned int size = kData;
    ASSERT_TRUE(again.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, std::vector<unsigned char>(kData, 0)) << "made anew, zero-filled";
}

TEST(VpnStateReader, WriterInAnotherProcessResetsRegionToTheInitialRecord) {
    vpntest::ScopedNamespace ns;
    // A user already holds the region with other contents; the writer's construction resets it.
    bool ok = false;
    CSharedMemory holder(kReader, ok);
    ASSERT_TRUE(ok);
    auto junk = std::make_unique<VPNSharedState>();
    std::memset(junk.get(), 0x5A, sizeof *junk);
    unsigned int size = sizeof *junk;
    ASSERT_TRUE(holder.WriteToSharedMemory(junk.get(), size));

    ChildProcess writer("writer");
    ASSERT_TRUE(writer.WaitForLine("ready"));
    auto reader = MakeReader();
    ASSERT_EQ(reader->Start(), OV_S_OK);
    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    const std::uint32_t expected[] = {1, 0, 0, 2, 4, 5};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(U32At(*state, 4 * i), expected[i]) << i;
    auto initial = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*initial);
    EXPECT_EQ(std::memcmp(state.get(), initial.get(), sizeof *state), 0);
    EXPECT_EQ(U32At(*state, 47580), 5u);
    EXPECT_EQ(state->field0, 1u);
    EXPECT_EQ(state->field3, 2u);
    EXPECT_EQ(state->details.field0, 4u);
    EXPECT_EQ(state->details.field1, 5u);
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    writer.WriteLine("release");
    EXPECT_EQ(writer.Wait(), 0);
}

TEST(VpnStateReader, OnePulseFromAnotherProcessGivesOneNotificationPerRegistration) {
    vpntest::ScopedNamespace ns;
    ChildProcess writer("pulser");
    auto reader = MakeReader();
    std::mutex orderMutex;
    std::vector<char> order;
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
    ASSERT_TRUE(vpntest::PulseUntilNotified(a, [&] {
        writer.WriteLine("p");
        ASSERT_TRUE(writer.WaitForLine("pulsed"));
    }));
    std::this_thread::sleep_for(300ms);  // room for any notification too many
    EXPECT_EQ(a.calls.load(), 1);
    EXPECT_EQ(b.calls.load(), 2) << "registered twice";
    {
        const std::lock_guard<std::mutex> guard(orderMutex);
        EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'b'})) << "registration order";
    }
    auto state = std::make_unique<VPNSharedState>();
    reader->GetVPNState(*state);
    EXPECT_EQ(state->field0, 42u);
    EXPECT_EQ(reader->Stop(), OV_S_OK);
    writer.WriteLine("q");
    EXPECT_EQ(writer.Wait(), 0);
}

TEST(VpnStateReader, PulseWhileTheLockIsHeldElsewhereGivesNoNotification) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    auto reader = MakeReader();
    Observer observer;
    ASSERT_EQ(reader->RegisterForVpnStateChangeNotification(&observer), OV_S_OK);
    ASSERT_EQ(reader->Start(), OV_S_OK);
    // Locked elsewhere only once the reader has started (and read the record once).
    ChildProcess holder("holder");
    ASSERT_TRUE(holder.WaitForLine("ready"));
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
    for (int attempt = 0; attempt < 10 && !first; ++attempt) {
        vpntest::Pulse();
        first = log.WaitFor(lines[0][0], 2s);
    }
    ASSERT_TRUE(first) << lines[0][0];
    EXPECT_EQ(first->function(), lines[0][1]);
    for (const auto& line : {lines[1], lines[2]}) {
        auto r = log.WaitFor(line[0], 5s);
        ASSERT_TRUE(r) << line[0];
        EXPECT_EQ(r->function(), line[1]);
    }
    EXPECT_EQ(observer.calls.load(), 0);
    holder.WriteLine("release");
    EXPECT_EQ(holder.Wait(), 0);
}

TEST(VpnStateReader, WriterThatCannotWriteTheInitialRecordReportsFailure) {
    LockHeldElsewhere elsewhere;
    ASSERT_TRUE(elsewhere.held);
    bool ok = true;
    auto writer = std::make_unique<CInterModuleVPNStateReaderWriter>(ok, INTER_PROCESS_ROLE_WRITER);
    EXPECT_FALSE(ok);
    auto r = elsewhere.log.WaitFor(
        "Unable to write initial state to the shared memory, buff size required = 159008");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter");
    elsewhere.holder.WriteLine("release");
    EXPECT_EQ(elsewhere.holder.Wait(), 0);
}

// A writer killed inside its write leaves a record that may be half old, half new: whoever
// takes over the abandoned lock must not hand it out as a good read.
TEST(TornRecord, WriterKilledInsideItsWriteMakesReadsFailUntilAWholeWrite) {
#if defined(_WIN32)
    // Under Wine a write spends most of its time in the lock's server calls and each child
    // costs a Windows process start: fewer kills, and landing inside the copy is left to
    // VpnStateProcesses.WriterTerminatedWhileItsWriteIsUnderWayIsCaughtAsTorn.
    constexpr int kKills = 30;
    constexpr bool kMustCatch = false;
#else
    constexpr int kKills = 200;
    constexpr bool kMustCatch = true;
#endif
    vpntest::RegionScope scope;  // keeps the region alive across the writers
    ASSERT_TRUE(scope.ok);
    auto& log = scope.log;
    auto& shm = scope.shm;
    std::mt19937 random(12345);
    int caughtTorn = 0;
    std::vector<unsigned char> record(kData);
    for (int kill = 0; kill < kKills; ++kill) {
        ChildProcess writer("busywriter");
        ASSERT_TRUE(writer.WaitForLine("ready"));
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 800));
        writer.Kill();
        ASSERT_EQ(writer.Wait(), ovtest::Process::kKilled);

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
    if (kMustCatch) {
        EXPECT_GT(caughtTorn, 0);
    }
}
