// The region and lock classes between forked processes: a lock held elsewhere or by a holder
// that died, and the region's lifetime.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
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
using vpntest::Pattern;

}  // namespace

// The child takes the lock and reports over one channel, then waits on the other, so both calls in
// the parent meet a lock that is really held. The last read uses the same object after the
// release, which shows that a timed-out attempt leaves it usable.
TEST(CSharedMemory, LockHeldElsewhereForOverASecondFailsReadAndWrite) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    vpntest::Channel locked, release;
    vpntest::Child holder([&] { return vpntest::HoldLockUntilReleased(locked, release); });
    // This wait orders the two processes. Without it the read below could get the lock first and
    // succeed.
    ASSERT_NE(locked.Receive(), 0);
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> buf(kData);
    unsigned int size = 77;  // left alone when the lock is not obtained
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 990ms);
    // 77 differs from the data size, so a size report written in spite of the missing lock would
    // show here.
    EXPECT_EQ(size, 77u);
    auto r = log.WaitFor("Unable to read the shared memory as the lock was not available");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    EXPECT_EQ(r->priority(), 3);  // error

    // The size is made valid for the write, so the refusal can come from the lock and not from the
    // size rule.
    size = kData;
    EXPECT_FALSE(shm.WriteToSharedMemory(buf.data(), size));
    EXPECT_TRUE(log.WaitFor("Unable to write to shared memory as the lock was not available"));
    release.Send();
    EXPECT_EQ(holder.Wait(), 0);
    size = kData;
    EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data()));
}

TEST(CSharedMemory, HolderThatDiesWithTheLockDoesNotBlockTheNext) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    vpntest::Child holder([&] {
        CInterProcessSync lock(kReader);
        if (!lock.initLock() || !lock.Lock()) return 1;
        // _Exit runs no destructors, so the lock object gets no chance to let go; a plain return
        // would destroy it first.
        std::_Exit(0);  // ends holding it
    });
    // The holder must be gone before the clock starts, or the write might be timed against a live
    // holder.
    EXPECT_EQ(holder.Wait(), 0);
    const auto pattern = Pattern(5);
    unsigned int size = kData;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(shm.WriteToSharedMemory(pattern.data(), size));
    // A write that sat out the lock's time-out would need about a second, so 900ms tells a
    // takeover from a wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
    auto r = log.WaitFor("ended without releasing it");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterProcessSync::Lock");
    EXPECT_EQ(r->priority(), 4);  // warning
    std::vector<unsigned char> buf(kData);
    EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, pattern);
}

TEST(CSharedMemory, SecondProcessSeesWritesAndRegionIsZeroAgainAfterLastUser) {
    vpntest::ScopedNamespace ns;
    const auto pattern = Pattern(11);
    vpntest::Channel written, release;
    vpntest::Child first([&] {
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        // Each step of the child has its own exit code, from 1 to 4, which shows up in the
        // parent's check of first.Wait().
        if (!ok || !shm.createdRegion()) return 1;
        // The buffer starts as ones, so zeros in it can have come only from the region.
        std::vector<unsigned char> buf(kData, 1);
        unsigned int size = kData;
        if (!shm.ReadSharedMemory(size, buf.data())) return 2;
        for (unsigned char b : buf)
            if (b != 0) return 3;  // the first user finds zeros
        size = kData;
        if (!shm.WriteToSharedMemory(pattern.data(), size)) return 4;
        written.Send();
        // The child keeps its region open until the parent has opened it too. If it left earlier,
        // the region would lose its last user and the parent would find a new one.
        release.Receive();
        return 0;
    });
    ASSERT_NE(written.Receive(), 0);
    {
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(shm.createdRegion());
        std::vector<unsigned char> buf(kData);
        unsigned int size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
        EXPECT_EQ(buf, pattern);
        release.Send();
        EXPECT_EQ(first.Wait(), 0);
        size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
        EXPECT_EQ(buf, pattern) << "survives the first process while we hold it";
        // With the first process gone, this is the last user, so giving up the region here is what
        // makes the next object create it anew.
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
    EXPECT_EQ(buf, std::vector<unsigned char>(kData, 0));
}
