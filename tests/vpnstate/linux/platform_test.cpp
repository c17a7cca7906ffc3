// The platform layer: named regions, the robust named mutex and the named event, between
// real processes.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vpnstate/named_event.h"
#include "platform/vpnstate/named_mutex.h"
#include "platform/vpnstate/shared_region.h"
#include "support/child_process.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;
using ov::platform::NamedEvent;
using ov::platform::NamedMutex;
using ov::platform::SharedObjectName;
using ov::platform::SharedRegion;
using ovtest::ChildProcess;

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

// Whether process `pid` is blocked in a futex wait now (the system call it is in, as
// /proc/PID/syscall shows it): where a named event's waiter sleeps.
bool InFutexWait(unsigned long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_futex;
}

}  // namespace

// The first user of region args[0] (args[1] bytes): finds it new and zero-filled, writes
// "hello" at its end, says "ready" and holds it until "release".
OVTEST_CHILD_ROLE(region_first_user) {
    const std::size_t size = std::stoul(args.at(1));
    std::unique_ptr<SharedRegion> region;
    bool created = false;
    if (OpenRegion(args.at(0), size, region, created) != 0 || !created) return 1;
    void* view = nullptr;
    if (region->Map(view).value() != 0) return 2;
    auto* bytes = static_cast<unsigned char*>(view);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return 3;
    std::memcpy(bytes + size - 5, "hello", 5);
    ovtest::TellParent("ready");
    if (!ovtest::AwaitParentLine("release")) return 4;
    SharedRegion::Unmap(view, size);
    return 0;
}

// Holds region args[0] (4096 bytes) filled with 0xAB until killed.
OVTEST_CHILD_ROLE(region_killed_user) {
    std::unique_ptr<SharedRegion> region;
    bool created = false;
    if (OpenRegion(args.at(0), 4096, region, created) != 0) return 1;
    void* view = nullptr;
    if (region->Map(view).value() != 0) return 2;
    std::memset(view, 0xAB, 4096);
    ovtest::TellParent("ready");
    for (;;) ::pause();
}

// Opens a 4096-byte region `name` (made anew with `init`), maps it and compares its first bytes
// with `expected`, then closes it again: 0 when they are the same, else the exit status of what
// failed (1: the open, 3: the map, 4: other bytes).
static int OpenAndCompare(const std::string& name, const std::string& expected, bool& made,
                          const std::function<void(void*)>& init = {}) {
    std::unique_ptr<SharedRegion> region;
    if (OpenRegion(name, 4096, region, made, init) != 0) return 1;
    void* view = nullptr;
    if (region->Map(view).value() != 0) return 3;
    const bool same = std::memcmp(view, expected.data(), expected.size()) == 0;
    SharedRegion::Unmap(view, 4096);
    return same ? 0 : 4;
}

// Opens and closes region args[0], which the test holds with "anchor" in it, 200 times: it is
// never made anew and always shows the anchor's bytes.
OVTEST_CHILD_ROLE(region_anchored_opener) {
    for (int i = 0; i < 200; ++i) {
        bool made = false;
        if (const int failed = OpenAndCompare(args.at(0), "anchor", made); failed != 0)
            return failed;
        if (made) return 2;
    }
    return 0;
}

// Opens and closes region args[0], stamping "ready" into it when it makes it, 300 times: every
// open succeeds and never shows an object half made.
OVTEST_CHILD_ROLE(region_racing_opener) {
    auto stamp = [](void* p) { std::memcpy(p, "ready", 5); };
    for (int i = 0; i < 300; ++i) {
        bool made = false;
        if (const int failed = OpenAndCompare(args.at(0), "ready", made, stamp); failed != 0)
            return failed;
    }
    return 0;
}

// Takes mutex args[0], says "ready" and is killed while holding it.
OVTEST_CHILD_ROLE(mutex_killed_holder) {
    std::unique_ptr<NamedMutex> mutex;
    if (OpenMutex(args.at(0), mutex) != 0) return 1;
    std::error_code error;
    if (mutex->Lock(1000, error) != NamedMutex::LockResult::Acquired) return 2;
    ovtest::TellParent("ready");
    for (;;) ::pause();
}

// Opens event args[0], says "ready" and waits for it (0 when it is signalled within 5 s).
OVTEST_CHILD_ROLE(event_waiter) {
    std::unique_ptr<NamedEvent> event;
    if (OpenEvent(args.at(0), event) != 0) return 1;
    ovtest::TellParent("ready");
    std::error_code error;
    return event->Wait(5000, error) == NamedEvent::WaitResult::Signaled ? 0 : 2;
}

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
    ChildProcess child("region_first_user", {name, std::to_string(kSize)});
    ASSERT_TRUE(child.WaitForLine("ready"));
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
        child.WriteLine("release");
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(NameExists(name)) << "we still use it";
    }
    EXPECT_FALSE(NameExists(name)) << "the last user's close removes it";
}

TEST(SharedRegion, UserKilledWhileHoldingItLeavesNothingBehind) {
    const std::string name = UniqueName("crash");
    ChildProcess child("region_killed_user", {name});
    ASSERT_TRUE(child.WaitForLine("ready"));
    child.Kill();
    EXPECT_EQ(child.Wait(), ovtest::Process::kKilled);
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
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int c = 0; c < 4; ++c)
        children.push_back(
            std::make_unique<ChildProcess>("region_anchored_opener", std::vector{name}));
    for (auto& child : children) EXPECT_EQ(child->Wait(30s), 0);
    SharedRegion::Unmap(anchorView, 4096);
    anchor.reset();
    EXPECT_FALSE(NameExists(name));

    // Without an anchor, creation, removal and replacement race each other; every open still
    // succeeds, and an object someone else is initialising is never seen half made.
    children.clear();
    for (int c = 0; c < 4; ++c)
        children.push_back(
            std::make_unique<ChildProcess>("region_racing_opener", std::vector{name}));
    for (auto& child : children) EXPECT_EQ(child->Wait(30s), 0);
    EXPECT_FALSE(NameExists(name)) << "the last of them removed it";
}

TEST(NamedMutex, LockHeldElsewhereTimesOutAndDeadHolderHandsItOver) {
    const std::string name = UniqueName("lock");
    ChildProcess child("mutex_killed_holder", {name});
    ASSERT_TRUE(child.WaitForLine("ready"));
    std::unique_ptr<NamedMutex> mutex;
    ASSERT_EQ(OpenMutex(name, mutex), 0);
    std::error_code error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->Lock(300, error), NamedMutex::LockResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);

    child.Kill();
    EXPECT_EQ(child.Wait(), ovtest::Process::kKilled);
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

    std::promise<bool> done;
    auto result = done.get_future();
    ASSERT_EQ(a->Lock(100, error), NamedMutex::LockResult::Acquired);
    std::thread other([&] {
        std::unique_ptr<NamedMutex> c;
        std::error_code e;
        const bool ok = OpenMutex(name, c) == 0 &&
                        c->Lock(100, e) == NamedMutex::LockResult::TimedOut &&
                        (!kCheckForeignUnlock || c->Unlock().value() == EPERM);
        done.set_value(ok);
    });
    other.join();  // its lock attempt is bounded
    EXPECT_TRUE(result.get());
    EXPECT_EQ(a->Unlock().value(), 0);
}

TEST(NamedEvent, PulseReleasesExactlyThePresentWaiters) {
    const std::string name = UniqueName("event");
    std::vector<std::unique_ptr<ChildProcess>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::make_unique<ChildProcess>("event_waiter", std::vector{name}));
    std::unique_ptr<NamedEvent> event;
    ASSERT_EQ(OpenEvent(name, event), 0);
    for (auto& w : waiters) ASSERT_TRUE(w->WaitForLine("ready"));
    // A pulse releases only waiters inside the wait: each has reached it once it sleeps there.
    ASSERT_TRUE(vpntest::WaitUntil(
        [&] {
            for (auto& w : waiters)
                if (!InFutexWait(w->pid())) return false;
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
