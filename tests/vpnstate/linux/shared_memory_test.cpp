// The region and lock classes: size rules, lock failures with their log lines, lifetime.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "support/log_capture.h"
#include "vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);
// Bytes of data in the region. 38 pages of 4096 hold 155648, too few, so the region takes 39
// pages, 159744 bytes, of which 736 stay beyond the data.
constexpr unsigned int kData = 159008;

// Byte i is seed + 7i, cut to eight bits: Pattern(3) begins 3, 10, 17, reaches 255 at i = 36 and
// goes on with 6. As 7 is odd, the values repeat only after 256 bytes, so most shifted copies are
// noticed, and two different seeds below 256 differ at each position.
std::vector<unsigned char> Pattern(unsigned char seed) {
    std::vector<unsigned char> v(kData);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(seed + i * 7);
    return v;
}

}  // namespace

// Both sizes are part of the layout that separate processes share, so a change to either constant
// has to be made knowingly here as well.
TEST(CSharedMemory, RegionSizesAreFixed) {
    EXPECT_EQ(CSharedMemory::kDataSize, kData);
    EXPECT_EQ(CSharedMemory::kRegionSize, 39u * 4096u);
}

// One region is used throughout: a known pattern goes in first, then come good and refused reads
// and refused writes, and a last read checks that the pattern is still there. The size argument
// works both ways, carrying the caller's capacity in and the data size out.
TEST(CSharedMemory, ReadAndWriteSizeRules) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(shm.createdRegion());

    const auto pattern = Pattern(3);
    unsigned int size = kData;
    ASSERT_TRUE(shm.WriteToSharedMemory(pattern.data(), size));
    EXPECT_EQ(size, kData);

    // Reads: a buffer of the data size or more gets exactly the data; a smaller one nothing.
    for (unsigned int capacity : {kData, kData + 1, kData + 5000}) {
        std::vector<unsigned char> buf(capacity, 0xEE);
        // Set again in each round because the call overwrites it: a capacity of 164008 goes in and
        // 159008 comes out, with the last 5000 bytes of the buffer still 0xEE.
        size = capacity;
        EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data())) << capacity;
        EXPECT_EQ(size, kData);
        EXPECT_EQ(std::memcmp(buf.data(), pattern.data(), kData), 0);
        for (std::size_t i = kData; i < capacity; ++i) ASSERT_EQ(buf[i], 0xEE) << "past the data";
    }
    for (unsigned int capacity : {0u, 1u, kData - 1}) {
        // The buffer has its full length although a smaller capacity is claimed, so a copy made by
        // mistake would change buf[0] and not run past the allocation. The pattern starts with 3,
        // which cannot be taken for the 0xEE fill.
        std::vector<unsigned char> buf(kData, 0xEE);
        size = capacity;
        EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data())) << capacity;
        EXPECT_EQ(size, kData) << "the required size is reported";
        EXPECT_EQ(buf[0], 0xEE) << "nothing copied";
        auto r =
            log.WaitFor("Unable to read the shared memory, memory corrupted or not initialized");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    }
    size = kData;
    // The size is right here, so the null buffer alone must cause the refusal.
    EXPECT_FALSE(shm.ReadSharedMemory(size, nullptr));

    // Writes: only exactly the data size; a refused write leaves the region untouched.
    const auto other = Pattern(99);
    // Unlike a read, a write is refused when the size is too large as well as too small. The size
    // still comes back as the required one.
    for (unsigned int bad : {0u, kData - 1, kData + 1}) {
        size = bad;
        EXPECT_FALSE(shm.WriteToSharedMemory(other.data(), size)) << bad;
        EXPECT_EQ(size, kData);
        auto r = log.WaitFor(
            "Unable to write in the shared memory, memory corrupted or not initialized");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->function(), "CSharedMemory::WriteToSharedMemory");
    }
    size = kData;
    EXPECT_FALSE(shm.WriteToSharedMemory(nullptr, size));
    std::vector<unsigned char> buf(kData);
    size = kData;
    // The region has now seen four refused writes, three for their size and one for a null buffer.
    // Reading the first pattern back shows that none of them changed it.
    ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, pattern);

    // A failed operation released the lock: another holder can take it at once.
    CInterProcessSync lock(kReader);
    ASSERT_TRUE(lock.initLock());
    const auto t0 = std::chrono::steady_clock::now();
    // The lock is taken from another thread through an object of its own, so a lock left behind by
    // one of the calls above would show as a failure or a long wait.
    std::thread other_thread([&] {
        CInterProcessSync l(kReader);
        EXPECT_TRUE(l.initLock());
        EXPECT_TRUE(l.Lock());
        EXPECT_TRUE(l.Unlock());
    });
    other_thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
}

TEST(CSharedMemory, LockHeldElsewhereForOverASecondFailsReadAndWrite) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    vpntest::Channel locked, release;
    // The child's exit status tells what went wrong: 1 if the lock could not be taken, 2 if it
    // could not be released.
    vpntest::Child holder([&] {
        CInterProcessSync lock(kReader);
        if (!lock.initLock() || !lock.Lock()) return 1;
        locked.Send();
        // Blocks with the lock held, so it spans both of the parent's attempts, the read and the
        // write.
        release.Receive();
        return lock.Unlock() ? 0 : 2;
    });
    // The parent goes on only after the child has the lock; otherwise the outcome of the read
    // would depend on scheduling.
    ASSERT_NE(locked.Receive(), 0);
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> buf(kData);
    unsigned int size = 77;  // left alone when the lock is not obtained
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data()));
    // The limit sits 10ms below a full second, which leaves room for clock rounding while still
    // proving that the call waited.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 990ms);
    EXPECT_EQ(size, 77u);
    auto r = log.WaitFor("Unable to read the shared memory as the lock was not available");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    EXPECT_EQ(r->priority(), 3);  // error

    size = kData;
    EXPECT_FALSE(shm.WriteToSharedMemory(buf.data(), size));
    EXPECT_TRUE(log.WaitFor("Unable to write to shared memory as the lock was not available"));
    release.Send();
    // The child unlocks before it exits, so once its status is in, the lock is free for the read
    // below.
    EXPECT_EQ(holder.Wait(), 0);
    size = kData;
    EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data()));
}

// The region is opened before the child starts, so the write that follows measures the takeover of
// the lock and not the set-up of the region.
TEST(CSharedMemory, HolderThatDiesWithTheLockDoesNotBlockTheNext) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    vpntest::Child holder([&] {
        CInterProcessSync lock(kReader);
        if (!lock.initLock() || !lock.Lock()) return 1;
        // Ending the process this way skips the destructor of the lock object, which leaves the
        // lock held by a process that no longer exists.
        std::_Exit(0);  // ends holding it
    });
    EXPECT_EQ(holder.Wait(), 0);
    const auto pattern = Pattern(5);
    unsigned int size = kData;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(shm.WriteToSharedMemory(pattern.data(), size));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
    auto r = log.WaitFor("ended without releasing it");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CInterProcessSync::Lock");
    EXPECT_EQ(r->priority(), 4);  // warning
    std::vector<unsigned char> buf(kData);
    // This read needs the lock again, so it also shows that the write released the lock it had
    // taken over.
    EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, pattern);
}

// Follows the region through two users: the child creates it and writes, the parent joins and
// outlives the child, then leaves. The object made after that must find a new region and not the
// old pattern.
TEST(CSharedMemory, SecondProcessSeesWritesAndRegionIsZeroAgainAfterLastUser) {
    vpntest::ScopedNamespace ns;
    const auto pattern = Pattern(11);
    vpntest::Channel written, release;
    vpntest::Child first([&] {
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        if (!ok || !shm.createdRegion()) return 1;
        std::vector<unsigned char> buf(kData, 1);
        unsigned int size = kData;
        if (!shm.ReadSharedMemory(size, buf.data())) return 2;
        for (unsigned char b : buf)
            if (b != 0) return 3;  // the first user finds zeros
        size = kData;
        if (!shm.WriteToSharedMemory(pattern.data(), size)) return 4;
        written.Send();
        // Waits with the region open, so that the parent joins an existing region; createdRegion()
        // is false there for that reason.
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
        // Sent only after the parent has opened the region and read from it, so there is a user at
        // each moment of the handover.
        release.Send();
        EXPECT_EQ(first.Wait(), 0);
        size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
        EXPECT_EQ(buf, pattern) << "survives the first process while we hold it";
        EXPECT_TRUE(shm.RemoveSharedMemory());
        EXPECT_TRUE(shm.RemoveSharedMemory()) << "may be repeated";
        // The size is valid again, so the failed read is due to the removal.
        size = kData;
        EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data())) << "no lock any more";
    }
    bool ok = false;
    CSharedMemory again(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(again.createdRegion());
    // Filled with ones so that the comparison with zeros cannot pass on a buffer the read left
    // alone.
    std::vector<unsigned char> buf(kData, 1);
    unsigned int size = kData;
    ASSERT_TRUE(again.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, std::vector<unsigned char>(kData, 0));
}

// A namespace of 300 characters makes the object name longer than the system accepts, which gives
// ENAMETOOLONG. The variable is cleared straight after construction so that later tests do not
// inherit it.
TEST(CSharedMemory, UnusableNameFailsConstructionWithItsLogLines) {
    ovtest::LogCapture log;
    ::setenv("OVRUNTIME_NAMESPACE", std::string(300, 'n').c_str(), 1);
    // Starts as true, so the check below passes only if the constructor itself writes the failure.
    bool ok = true;
    CSharedMemory shm(kReader, ok);
    ::unsetenv("OVRUNTIME_NAMESPACE");
    EXPECT_FALSE(ok);
    auto r =
        log.WaitFor("Unable to initialize shared memory - (" + std::to_string(ENAMETOOLONG) + ")");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::InitSharedMemory");
    // This text is also the beginning of the line expected before it; the function name is what
    // tells the constructor's line from that of InitSharedMemory.
    r = log.WaitFor("Unable to initialize shared memory");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::CSharedMemory");
    std::vector<unsigned char> buf(kData);
    unsigned int size = kData;
    // The object exists even though its set-up failed, so its calls have to return false and log a
    // line of their own.
    EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_TRUE(log.WaitFor("Lock to read the shared memory not initialized"));
    EXPECT_FALSE(shm.WriteToSharedMemory(buf.data(), size));
    EXPECT_TRUE(log.WaitFor("Lock to write into shared memory not initialized"));
}

// One object has only the event and the other only the lock. Each operation is called on the one
// that lacks what it needs, and must return false and log under its own name.
TEST(CInterProcessSync, OperationsWithoutTheirObjectFailWithOneLine) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    EXPECT_TRUE(event.initEvent()) << "already open";
    // The prefix is widened character by character, which is enough for plain ASCII text.
    EXPECT_EQ(event.objectName(),
              L"/" + std::wstring(ns.prefix().begin(), ns.prefix().end()) + L"HalvexOvNamedEvent");
    CInterProcessSync lock(kReader);
    ASSERT_TRUE(lock.initLock());

    // Both objects are passed to each call, and the lambda picks the unsuitable one: the event for
    // Lock and Unlock, the lock for Wait, Signal and SignalAll. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case {
        const char* function;
        bool (*call)(CInterProcessSync&, CInterProcessSync&);
    } cases[] = {
        {"CInterProcessSync::Lock",
         [](CInterProcessSync& e, CInterProcessSync&) { return e.Lock(); }},
        {"CInterProcessSync::Unlock",
         [](CInterProcessSync& e, CInterProcessSync&) { return e.Unlock(); }},
        {"CInterProcessSync::Wait",
         [](CInterProcessSync&, CInterProcessSync& l) { return l.Wait(10); }},
        {"CInterProcessSync::Signal",
         [](CInterProcessSync&, CInterProcessSync& l) { return l.Signal(); }},
        {"CInterProcessSync::SignalAll",
         [](CInterProcessSync&, CInterProcessSync& l) { return l.SignalAll(); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(event, lock)) << c.function;
        auto r = log.WaitFor("Synchronization primitive not initialized");
        ASSERT_TRUE(r) << c.function;
        EXPECT_EQ(r->function(), c.function);
    }
    // A lock wait that times out is quiet.
    EXPECT_FALSE(event.Wait(20));
    // Unlink also closes the object for this instance: Signal fails until initEvent has opened it
    // again.
    EXPECT_TRUE(event.Unlink());
    EXPECT_FALSE(event.Signal());
    EXPECT_TRUE(log.WaitFor("Synchronization primitive not initialized"));
    EXPECT_TRUE(event.initEvent()) << "opens anew after Unlink";
    EXPECT_TRUE(event.Signal());
    // Signal leaves the event set until a wait takes it, so a wait of zero succeeds although
    // nobody was waiting when it was signalled.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.SignalAll());
    EXPECT_FALSE(event.Wait(20)) << "a pulse leaves the event not set";
    // What is left in the log was not expected by a check above. This also covers the timed-out
    // waits, which must log nothing.
    const auto rest = log.Drain();
    for (const auto& rec : rest) ADD_FAILURE() << "unexpected log line: " << rec.text();
}
