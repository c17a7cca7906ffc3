// The region and lock classes in one process: size rules, operations without their object,
// an unusable name, each with its log lines.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kData;
using vpntest::kReader;
using vpntest::Pattern;

// The system's code for an object name that does not fit.
int NameTooLongCode() {
    std::string name;
    // The name is built directly from the long prefix, so the result does not depend on the
    // namespace set in the environment at the time.
    return ov::platform::SharedObjectName(std::string(300, 'n'), "HalvexOvTempMemory", name)
        .value();
}

}  // namespace

TEST(CSharedMemory, RegionSizesAreFixed) {
    EXPECT_EQ(CSharedMemory::kDataSize, kData);
    // That is 159744 bytes, 736 more than the data takes up.
    EXPECT_EQ(CSharedMemory::kRegionSize, 39u * 4096u);
}

TEST(CSharedMemory, ReadAndWriteSizeRules) {
    vpntest::RegionScope scope;
    ASSERT_TRUE(scope.ok);
    auto& log = scope.log;
    auto& shm = scope.shm;
    // The namespace is fresh, so this object must be the one that made the region.
    EXPECT_TRUE(shm.createdRegion());

    const auto pattern = Pattern(3);
    unsigned int size = kData;
    ASSERT_TRUE(shm.WriteToSharedMemory(pattern.data(), size));
    EXPECT_EQ(size, kData);

    // Reads: a buffer of the data size or more gets exactly the data; a smaller one nothing.
    for (unsigned int capacity : {kData, kData + 1, kData + 5000}) {
        std::vector<unsigned char> buf(capacity, 0xEE);
        // The size goes in as the capacity and comes back as the data size, so it has to be set
        // again before every call.
        size = capacity;
        EXPECT_TRUE(shm.ReadSharedMemory(size, buf.data())) << capacity;
        EXPECT_EQ(size, kData);
        EXPECT_EQ(std::memcmp(buf.data(), pattern.data(), kData), 0);
        for (std::size_t i = kData; i < capacity; ++i) ASSERT_EQ(buf[i], 0xEE) << "past the data";
    }
    for (unsigned int capacity : {0u, 1u, kData - 1}) {
        // The buffer has the full size although a smaller one is claimed, so a copy made by
        // mistake would stay in bounds and show up as a changed byte.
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
    // The size is right here, so only the null buffer can be the reason for the refusal.
    size = kData;
    EXPECT_FALSE(shm.ReadSharedMemory(size, nullptr));

    // Writes: only exactly the data size; a refused write leaves the region untouched.
    const auto other = Pattern(99);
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
    ASSERT_TRUE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_EQ(buf, pattern);

    // A failed operation released the lock: another holder can take it at once.
    CInterProcessSync lock(kReader);
    ASSERT_TRUE(lock.initLock());
    const auto t0 = std::chrono::steady_clock::now();
    // A second object on another thread takes the lock, so a hold left behind by this thread would
    // show up as a failure or a delay.
    std::thread other_thread([&] {
        CInterProcessSync l(kReader);
        EXPECT_TRUE(l.initLock());
        EXPECT_TRUE(l.Lock());
        EXPECT_TRUE(l.Unlock());
    });
    other_thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
}

TEST(CSharedMemory, UnusableNameFailsConstructionWithItsLogLines) {
    ovtest::LogCapture log;
    ovtest::ScopedEnv longName("OVRUNTIME_NAMESPACE", std::string(300, 'n'));
    bool ok = true;
    CSharedMemory shm(kReader, ok);
    // Taken back right after construction, so the failures below come from what the object lacks
    // and not from the environment. NameTooLongCode passes its own long prefix and is not
    // affected.
    longName.Set(std::nullopt);
    EXPECT_FALSE(ok);
    auto r = log.WaitFor("Unable to initialize shared memory - (" +
                         std::to_string(NameTooLongCode()) + ")");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::InitSharedMemory");
    // This text is also the beginning of the previous message, so the function name checked below
    // is what tells the constructor's line from InitSharedMemory's.
    r = log.WaitFor("Unable to initialize shared memory");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::CSharedMemory");
    std::vector<unsigned char> buf(kData);
    unsigned int size = kData;
    EXPECT_FALSE(shm.ReadSharedMemory(size, buf.data()));
    EXPECT_TRUE(log.WaitFor("Lock to read the shared memory not initialized"));
    EXPECT_FALSE(shm.WriteToSharedMemory(buf.data(), size));
    EXPECT_TRUE(log.WaitFor("Lock to write into shared memory not initialized"));
}

TEST(CInterProcessSync, OperationsWithoutTheirObjectFailWithOneLine) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    // This object opens only the event and the one below only the lock. Each case then calls an
    // operation on the object that lacks what it needs.
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    EXPECT_TRUE(event.initEvent()) << "already open";
    std::string name;
    ASSERT_EQ(ov::platform::SharedObjectName(ns.prefix(), "HalvexOvNamedEvent", name).value(), 0);
    EXPECT_EQ(event.objectName(), std::wstring(name.begin(), name.end()));
    CInterProcessSync lock(kReader);
    ASSERT_TRUE(lock.initLock());

    struct Case {
        const char* function;
        // Each function receives both objects and picks the unsuitable one: the event object for
        // Lock and Unlock, the lock object for Wait, Signal and SignalAll.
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
    // Unlink also takes the event away from this object, so the next Signal fails like one on an
    // object that never opened it.
    EXPECT_TRUE(event.Unlink());
    EXPECT_FALSE(event.Signal());
    EXPECT_TRUE(log.WaitFor("Synchronization primitive not initialized"));
    EXPECT_TRUE(event.initEvent()) << "opens anew after Unlink";
    EXPECT_TRUE(event.Signal());
    // Signal leaves the event set for a wait that begins later, so even a timeout of 0 succeeds.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.SignalAll());
    // SignalAll reaches only waits already in progress, which is why PulseUntilNotified may have
    // to pulse more than once.
    EXPECT_FALSE(event.Wait(20)) << "a pulse leaves the event not set";
    // The expected lines were taken by the WaitFor calls above, so whatever is left is a surplus
    // line, for instance one from a wait that timed out.
    const auto rest = log.Drain();
    for (const auto& rec : rest) ADD_FAILURE() << "unexpected log line: " << rec.text();
}
