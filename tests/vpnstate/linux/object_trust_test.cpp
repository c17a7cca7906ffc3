// Objects found under the product's names that someone outside the product could have made,
// or can change, are refused with their log lines; objects of the product's own users are used.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/log_capture.h"
#include "vpnstate/vpnstate_test_support.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);
constexpr uid_t kNobody = 65534;

std::string ObjectName(const std::string& prefix, const char* fixed) {
    std::string name;
    EXPECT_EQ(ov::platform::SharedObjectName(prefix, fixed, name).value(), 0);
    return name;
}

// The three objects, each opened as the product opens it.
struct Kind {
    const char* fixedName;
    const char* function;  // where the refusal is logged
    const char* refusal;   // its text up to the object's name
    std::function<bool()> open;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"HalvexOvTempMemory", "CSharedMemory::InitSharedMemory",
         "Refusing the existing shared memory ",
         [] {
             bool ok = false;
             CSharedMemory shm(kReader, ok);
             return ok;
         }},
        {"HalvexOvMemoryLock", "CInterProcessSync::initLock", "Refusing the existing lock ",
         [] { return CInterProcessSync(kReader).initLock(); }},
        {"HalvexOvNamedEvent", "CInterProcessSync::initEvent", "Refusing the existing event ",
         [] { return CInterProcessSync(kReader).initEvent(); }},
    };
    return kinds;
}

}  // namespace

// Plants object args[0] the way a stranger would: mode 0666, forged bytes, held open (and
// locked shared, as a user of it) until "release"; then removes it.
OVTEST_CHILD_ROLE(world_writable_planter) {
    const std::string& name = args.at(0);
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, CSharedMemory::kRegionSize)) return 1;
    void* p =
        ::mmap(nullptr, CSharedMemory::kRegionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ::flock(fd, LOCK_SH) != 0) return 2;
    std::memset(p, 0x41, CSharedMemory::kDataSize);
    ovtest::TellParent("ready");
    ovtest::AwaitParentLine("release");
    ::shm_unlink(name.c_str());
    return 0;
}

// A reader running as nobody, started first so that it creates all three objects; says
// "ready", and on "written" checks that the writer reset the region to the initial record.
OVTEST_CHILD_ROLE(nobody_reader) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 1;
    bool ok = false;
    CInterModuleVPNStateReader r(ok, kReader);
    if (!ok || r.Start() != OV_S_OK) return 2;
    auto state = std::make_unique<VPNSharedState>();
    r.GetVPNState(*state);
    if (state->field0 != 0) return 3;  // it made the region: zeros
    ovtest::TellParent("ready");
    if (!ovtest::AwaitParentLine("written")) return 4;
    // The writer that accepted our region reset it to the initial record.
    CSharedMemory shm(kReader, ok);
    unsigned int size = sizeof *state;
    if (!ok || !shm.ReadSharedMemory(size, state.get())) return 6;
    return state->field0 == 1 && state->field3 == 2 && state->details.field0 == 4 ? 0 : 7;
}

TEST(ObjectTrust, ObjectEveryUserMayWriteIsRefusedEvenFromOurOwnUser) {
    ovtest::LogCapture log;  // one per process: the logger is installed once
    for (const Kind& kind : Kinds()) {
        vpntest::ScopedNamespace ns;
        const std::string name = ObjectName(ns.prefix(), kind.fixedName);
        // Planted beforehand the way a stranger would: mode 0666, forged bytes, held open.
        ovtest::ChildProcess planter("world_writable_planter", {name});
        ASSERT_TRUE(planter.WaitForLine("ready")) << kind.fixedName;
        EXPECT_FALSE(kind.open()) << kind.fixedName << " planted world-writable was used";
        auto r =
            log.WaitFor(std::string(kind.refusal) + name + ": every user may write it (mode 0666)");
        ASSERT_TRUE(r) << kind.fixedName;
        EXPECT_EQ(r->function(), kind.function);
        EXPECT_EQ(r->priority(), 3);
        planter.WriteLine("release");
        EXPECT_EQ(planter.Wait(), 0);
    }
}

TEST(ObjectTrust, ObjectsOfAnotherUserAreUsedOnlyWhenTheSettingNamesThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child process as another user";
    const passwd* nobody = ::getpwuid(kNobody);
    const std::string nobodyName = nobody != nullptr ? nobody->pw_name : "65534";
    struct Case {
        std::string productUsers;
        bool trusted;
    } cases[] = {
        {"", false},
        {"daemon", false},  // a product user, but not the owner
        {nobodyName, true},
        {" daemon , 65534 ", true},
    };
    ovtest::LogCapture log;
    for (const Case& c : cases) {
        vpntest::ScopedNamespace ns;
        const ovtest::ScopedEnv users("OVRUNTIME_PRODUCT_USERS", c.productUsers);
        // A reader of another user starts first, so it creates all three objects.
        ovtest::ChildProcess reader("nobody_reader");
        ASSERT_TRUE(reader.WaitForLine("ready")) << c.productUsers;
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm" + ObjectName(ns.prefix(), "HalvexOvTempMemory")).c_str(), &st),
                  0);
        ASSERT_EQ(st.st_uid, kNobody);

        bool ok = false;
        {
            CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
            EXPECT_EQ(ok, c.trusted) << "'" << c.productUsers << "'";
            CInterProcessSync event(kReader);
            EXPECT_EQ(event.initEvent(), c.trusted) << "'" << c.productUsers << "'";
            if (c.trusted) {
                reader.WriteLine("written");
                EXPECT_EQ(reader.Wait(), 0) << "'" << c.productUsers << "'";
            } else {
                auto r = log.WaitFor("Refusing the existing shared memory " +
                                     ObjectName(ns.prefix(), "HalvexOvTempMemory") +
                                     ": its owner (user 65534) is neither this process's user, "
                                     "root nor a product user");
                ASSERT_TRUE(r) << "'" << c.productUsers << "'";
                EXPECT_EQ(r->function(), "CSharedMemory::InitSharedMemory");
                EXPECT_TRUE(log.WaitFor("Unable to initialize shared memory - (" +
                                        std::to_string(EACCES) + ")"));
                EXPECT_TRUE(log.WaitFor("Refusing the existing event "));
                reader.Kill();
            }
        }
        // The refused objects belong to another user and outlive the killed reader.
        for (const char* fixed : {"HalvexOvTempMemory", "HalvexOvMemoryLock", "HalvexOvNamedEvent"})
            ::shm_unlink(ObjectName(ns.prefix(), fixed).c_str());
    }
}
