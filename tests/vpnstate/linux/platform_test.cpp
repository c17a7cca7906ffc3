// The platform layer: named regions, the robust named mutex and the named event, between
// real processes.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/vpnstate/named_event.h"
#include "platform/vpnstate/named_mutex.h"
#include "platform/vpnstate/shared_region.h"
#include "process_support.h"

using namespace std::chrono_literals;
using ov::platform::NamedEvent;
using ov::platform::NamedMutex;
using ov::platform::SharedObjectName;
using ov::platform::SharedRegion;

namespace {

// Unlocking a lock one does not hold is refused with EPERM; ThreadSanitizer reports that
// deliberate misuse itself, so those checks are left out under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCheckForeignUnlock = false;
#else
constexpr bool kCheckForeignUnlock = true;
#endif

std::string UniqueName(const char* what) {
    static int counter = 0;
    return "/t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "." + what;
}

bool NameExists(const std::string& name) {
    struct stat st {};
    return ::stat(("/dev/shm" + name).c_str(), &st) == 0;
}

// The objects as the product opens them, trusting no one beyond this user and root.
int OpenRegion(const std::string& name, std::size_t size, std::unique_ptr<SharedRegion>& out,
               bool& created, const std::function<void(void*)>& init = {}) {
    std::string refusal;
    return SharedRegion::Open(name, size, init, {}, out, created, refusal).value();
}
int OpenMutex(const std::string& name, std::unique_ptr<NamedMutex>& out) {
    std::string refusal;
    return NamedMutex::Open(name, {}, out, refusal).value();
}
int OpenEvent(const std::string& name, std::unique_ptr<NamedEvent>& out) {
    std::string refusal;
    return NamedEvent::Open(name, {}, out, refusal).value();
}

}  // namespace

TEST(SharedObjectName, MapsAnyPrefixToOneValidDistinctName) {
    struct Case {
        const char* prefix;
        const char* expected;
    } cases[] = {
        {"", "/HalvexOvTempMemory"},
        {"t1.", "/t1.HalvexOvTempMemory"},
        {"a/b", "/a%2FbHalvexOvTempMemory"},
        {"/lead", "/%2FleadHalvexOvTempMemory"},
        {"a%2Fb", "/a%252FbHalvexOvTempMemory"},  // the escape itself is escaped: no collision
        {"sp ace\xC3\xA9", "/sp%20ace%C3%A9HalvexOvTempMemory"},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(SharedObjectName(c.prefix, "HalvexOvTempMemory", name).value(), 0) << c.prefix;
        EXPECT_EQ(name, c.expected);
    }
    std::string name = "unchanged";
    EXPECT_EQ(SharedObjectName(std::string(300, 'x'), "HalvexOvTempMemory", name).value(),
              ENAMETOOLONG);
    EXPECT_EQ(name, "unchanged");
}

TEST(SharedRegion, FirstUserCreatesZeroFilledOthersShareAndLastUserRemovesIt) {
    const std::string name = UniqueName("region");
    constexpr std::size_t kSize = 8192;
    vpntest::Channel written, release;
    vpntest::Child child([&] {
        std::unique_ptr<SharedRegion> region;
        bool created = false;
        if (OpenRegion(name, kSize, region, created) != 0 || !created) return 1;
        void* view = nullptr;
        if (region->Map(view).value() != 0) return 2;
        auto* bytes = static_cast<unsigned char*>(view);
        for (std::size_t i = 0; i < kSize; ++i)
            if (bytes[i] != 0) return 3;
        std::memcpy(bytes + kSize - 5, "hello", 5);
        written.Send();
        if (release.Receive() == 0) return 4;
        SharedRegion::Unmap(view, kSize);
        return 0;
    });
    ASSERT_NE(written.Receive(), 0);
    {
        std::unique_ptr<SharedRegion> region;
        bool created = true;
        ASSERT_EQ(OpenRegion(name, kSize, region, created), 0);
        EXPECT_FALSE(created);
        void* view = nullptr;
        ASSERT_EQ(region->Map(view).value(), 0);
        EXPECT_EQ(std::memcmp(static_cast<char*>(view) + kSize - 5, "hello", 5), 0);
        SharedRegion::Unmap(view, kSize);
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u) << "never world-accessible, whatever the umask";
        release.Send();
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(NameExists(name)) << "we still use it";
    }
    EXPECT_FALSE(NameExists(name)) << "the last user's close removes it";
}

TEST(SharedRegion, UserKilledWhileHoldingItLeavesNothingBehind) {
    const std::string name = UniqueName("crash");
    vpntest::Channel written;
    vpntest::Child child([&] {
        std::unique_ptr<SharedRegion> region;
        bool created = false;
        if (OpenRegion(name, 4096, region, created) != 0) return 1;
        void* view = nullptr;
        if (region->Map(view).value() != 0) return 2;
        std::memset(view, 0xAB, 4096);
        written.Send();
        for (;;) ::pause();
    });
    ASSERT_NE(written.Receive(), 0);
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(NameExists(name)) << "a killed user cannot unlink";

    std::unique_ptr<SharedRegion> region;
    bool created = false;
    ASSERT_EQ(OpenRegion(name, 4096, region, created), 0);
    EXPECT_TRUE(created) << "an object nobody holds is replaced";
    void* view = nullptr;
    ASSERT_EQ(region->Map(view).value(), 0);
    EXPECT_EQ(static_cast<unsigned char*>(view)[100], 0);
    SharedRegion::Unmap(view, 4096);
    region.reset();
    EXPECT_FALSE(NameExists(name));
}

TEST(SharedRegion, RefusesAnObjectSmallerThanAsked) {
    const std::string name = UniqueName("small");
    std::unique_ptr<SharedRegion> small;
    bool created = false;
    ASSERT_EQ(OpenRegion(name, 100, small, created), 0);
    std::unique_ptr<SharedRegion> big;
    EXPECT_EQ(OpenRegion(name, 8192, big, created), EINVAL);
    EXPECT_EQ(big, nullptr);
}

TEST(SharedRegion, ManyProcessesOpeningAndClosingAtOnceAlwaysMeetOneObject) {
    // Open/close races: whoever is attached at the same time as another must see its bytes.
    const std::string name = UniqueName("race");
    std::unique_ptr<SharedRegion> anchor;
    bool created = false;
    ASSERT_EQ(OpenRegion(name, 4096, anchor, created), 0);
    void* anchorView = nullptr;
    ASSERT_EQ(anchor->Map(anchorView).value(), 0);
    std::memcpy(anchorView, "anchor", 6);
    std::vector<std::unique_ptr<vpntest::Child>> children;
    for (int c = 0; c < 4; ++c) {
        children.push_back(std::make_unique<vpntest::Child>([&] {
            for (int i = 0; i < 200; ++i) {
                std::unique_ptr<SharedRegion> region;
                bool made = false;
                if (OpenRegion(name, 4096, region, made) != 0) return 1;
                if (made) return 2;
                void* view = nullptr;
                if (region->Map(view).value() != 0) return 3;
                const bool same = std::memcmp(view, "anchor", 6) == 0;
                SharedRegion::Unmap(view, 4096);
                if (!same) return 4;
            }
            return 0;
        }));
    }
    for (auto& child : children) EXPECT_EQ(child->Wait(30s), 0);
    SharedRegion::Unmap(anchorView, 4096);
    anchor.reset();
    EXPECT_FALSE(NameExists(name));

    // Without an anchor, creation, removal and replacement race each other; every open still
    // succeeds, and an object someone else is initialising is never seen half made.
    children.clear();
    for (int c = 0; c < 4; ++c) {
        children.push_back(std::make_unique<vpntest::Child>([&] {
            for (int i = 0; i < 300; ++i) {
                std::unique_ptr<SharedRegion> region;
                bool made = false;
                auto stamp = [](void* p) { std::memcpy(p, "ready", 5); };
                if (OpenRegion(name, 4096, region, made, stamp) != 0) return 1;
                void* view = nullptr;
                if (region->Map(view).value() != 0) return 3;
                const bool ready = std::memcmp(view, "ready", 5) == 0;
                SharedRegion::Unmap(view, 4096);
                if (!ready) return 4;
            }
            return 0;
        }));
    }
    for (auto& child : children) EXPECT_EQ(child->Wait(30s), 0);
    EXPECT_FALSE(NameExists(name)) << "the last of them removed it";
}

TEST(NamedMutex, LockHeldElsewhereTimesOutAndDeadHolderHandsItOver) {
    const std::string name = UniqueName("lock");
    vpntest::Channel locked;
    vpntest::Child child([&] {
        std::unique_ptr<NamedMutex> mutex;
        if (OpenMutex(name, mutex) != 0) return 1;
        std::error_code error;
        if (mutex->Lock(1000, error) != NamedMutex::LockResult::Acquired) return 2;
        locked.Send();
        for (;;) ::pause();  // killed while holding it
    });
    ASSERT_NE(locked.Receive(), 0);
    std::unique_ptr<NamedMutex> mutex;
    ASSERT_EQ(OpenMutex(name, mutex), 0);
    std::error_code error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->Lock(300, error), NamedMutex::LockResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);

    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    EXPECT_EQ(mutex->Lock(1000, error), NamedMutex::LockResult::AcquiredAbandoned);
    EXPECT_EQ(mutex->Unlock().value(), 0);
    EXPECT_EQ(mutex->Lock(1000, error), NamedMutex::LockResult::Acquired) << "made consistent";
    EXPECT_EQ(mutex->Unlock().value(), 0);
}

TEST(NamedMutex, RecursiveForItsOwnerAndRefusesUnlockByOthers) {
    const std::string name = UniqueName("rec");
    std::unique_ptr<NamedMutex> a, b;
    ASSERT_EQ(OpenMutex(name, a), 0);
    ASSERT_EQ(OpenMutex(name, b), 0);
    std::error_code error;
    ASSERT_EQ(a->Lock(100, error), NamedMutex::LockResult::Acquired);
    EXPECT_EQ(b->Lock(100, error), NamedMutex::LockResult::Acquired) << "same thread, same mutex";
    EXPECT_EQ(a->Unlock().value(), 0);
    EXPECT_EQ(b->Unlock().value(), 0);
    if (kCheckForeignUnlock) {
        EXPECT_EQ(a->Unlock().value(), EPERM) << "not held any more";
    }

    vpntest::Channel done;
    ASSERT_EQ(a->Lock(100, error), NamedMutex::LockResult::Acquired);
    std::thread other([&] {
        std::unique_ptr<NamedMutex> c;
        std::error_code e;
        const bool ok = OpenMutex(name, c) == 0 &&
                        c->Lock(100, e) == NamedMutex::LockResult::TimedOut &&
                        (!kCheckForeignUnlock || c->Unlock().value() == EPERM);
        done.Send(ok ? 'y' : 'n');
    });
    EXPECT_EQ(done.Receive(), 'y');
    other.join();
    EXPECT_EQ(a->Unlock().value(), 0);
}

TEST(NamedEvent, PulseReleasesExactlyThePresentWaiters) {
    const std::string name = UniqueName("event");
    vpntest::Channel ready;
    std::vector<std::unique_ptr<vpntest::Child>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<vpntest::Child>([&] {
            std::unique_ptr<NamedEvent> event;
            if (OpenEvent(name, event) != 0) return 1;
            ready.Send();
            std::error_code error;
            return event->Wait(5000, error) == NamedEvent::WaitResult::Signaled ? 0 : 2;
        }));
    }
    std::unique_ptr<NamedEvent> event;
    ASSERT_EQ(OpenEvent(name, event), 0);
    for (int i = 0; i < 3; ++i) ASSERT_NE(ready.Receive(), 0);
    // A pulse releases only waiters inside the wait: each has reached it once it sleeps there.
    ASSERT_TRUE(vpntest::WaitUntil(
        [&] {
            for (auto& w : waiters)
                if (!w->InFutexWait()) return false;
            return true;
        },
        10s));
    event->Pulse();
    for (auto& w : waiters) EXPECT_EQ(w->Wait(), 0);

    std::error_code error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(event->Wait(150, error), NamedEvent::WaitResult::TimedOut) << "a late waiter";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 140ms);
}

TEST(NamedEvent, SetStaysSetUntilResetAndPulseClearsIt) {
    const std::string name = UniqueName("manual");
    std::unique_ptr<NamedEvent> a, b;
    ASSERT_EQ(OpenEvent(name, a), 0);
    ASSERT_EQ(OpenEvent(name, b), 0);
    std::error_code error;
    EXPECT_EQ(b->Wait(0, error), NamedEvent::WaitResult::TimedOut) << "a new event is not set";
    a->Set();
    EXPECT_EQ(b->Wait(0, error), NamedEvent::WaitResult::Signaled);
    EXPECT_EQ(b->Wait(10, error), NamedEvent::WaitResult::Signaled) << "manual reset";
    a->Reset();
    EXPECT_EQ(b->Wait(20, error), NamedEvent::WaitResult::TimedOut);
    a->Set();
    a->Pulse();
    EXPECT_EQ(b->Wait(20, error), NamedEvent::WaitResult::TimedOut);
}
