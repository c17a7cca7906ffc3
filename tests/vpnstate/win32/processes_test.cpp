// The shared VPN state between real processes under the system's own named objects: a writer
// stopped inside its write, the region's object gone after its last user, objects planted with
// no access list or by another owner, the names under the namespace. What the two systems share
// is tests/vpnstate/processes_test.cpp.
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "vpnstate/vpnstate_test_support.h"
#include "win32_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kData;
using vpntest::kReader;

std::wstring ObjectName(const std::string& prefix, const char* fixed) {
    std::string name;
    EXPECT_EQ(ov::platform::SharedObjectName(prefix, fixed, name).value(), 0);
    return vpnwin::Widen(name);
}

// The name of one of the three objects in a child role's namespace (OVRUNTIME_NAMESPACE).
std::wstring OwnObjectName(const char* fixed) {
    const char* prefix = std::getenv("OVRUNTIME_NAMESPACE");
    return ObjectName(prefix != nullptr ? prefix : "", fixed);
}

// The region, made here before the library makes it, with `attributes`.
HANDLE MakeRegionFirst(SECURITY_ATTRIBUTES& attributes) {
    return ::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                CSharedMemory::kRegionSize,
                                OwnObjectName("HalvexOvTempMemory").c_str());
}

}  // namespace

// Makes the three objects first, as a stranger would: with no access list at all, which lets
// everyone do anything with them. Stays until released.
OVTEST_CHILD_ROLE(planter) {
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES everyone{sizeof everyone, &sd, FALSE};
    HANDLE region = MakeRegionFirst(everyone);
    HANDLE lock = ::CreateMutexW(&everyone, TRUE, OwnObjectName("HalvexOvMemoryLock").c_str());
    HANDLE event =
        ::CreateEventW(&everyone, TRUE, FALSE, OwnObjectName("HalvexOvNamedEvent").c_str());
    if (region == nullptr || lock == nullptr || event == nullptr) return 60;
    ovtest::TellParent("ready");
    return ovtest::AwaitParentLine("release") ? 0 : 61;
}

// Makes the region and its lock first, owned by another user (kForeignOwner) with an access list
// of SYSTEM and Administrators only, and writes a pattern; stays until released.
OVTEST_CHILD_ROLE(foreignowner) {
    static constexpr char kSddl[] = "O:S-1-5-21-7-7-7-1005D:P(A;;GA;;;SY)(A;;GA;;;BA)";
    static_assert(std::string_view(kSddl).substr(2, 19) == vpnwin::kForeignOwner);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kSddl, SDDL_REVISION_1, &sd,
                                                                nullptr))
        return 70;
    SECURITY_ATTRIBUTES theirs{sizeof theirs, sd, FALSE};
    HANDLE region = MakeRegionFirst(theirs);
    HANDLE lock = ::CreateMutexW(&theirs, FALSE, OwnObjectName("HalvexOvMemoryLock").c_str());
    if (region == nullptr || lock == nullptr) return 71;
    void* view = ::MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr) return 72;
    std::memset(view, 0x6B, kData);
    ovtest::TellParent("ready");
    return ovtest::AwaitParentLine("release") ? 0 : 73;
}

TEST(VpnStateProcesses, WriterTerminatedWhileItsWriteIsUnderWayIsCaughtAsTorn) {
    // Under Wine a write spends most of its time in the lock's server calls, so a random
    // termination seldom lands inside the copy: stop the writer where the word past the record
    // says a write is under way, then terminate it there.
    vpntest::RegionScope scope;
    ASSERT_TRUE(scope.ok);
    auto& log = scope.log;
    auto& shm = scope.shm;
    HANDLE mapping = ::OpenFileMappingW(
        FILE_MAP_READ, FALSE, ObjectName(scope.ns.prefix(), "HalvexOvTempMemory").c_str());
    ASSERT_NE(mapping, nullptr);
    const auto* view = static_cast<const volatile unsigned char*>(
        ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    auto writing = [&] { return (view[kData] & 1U) != 0; };  // low byte of the word
    ovtest::ChildProcess writer("busywriter");
    ASSERT_TRUE(writer.WaitForLine("ready"));
    // Each try is a race with the writer (a suspension takes effect a little after the call
    // returns), so a busy machine needs more of them: bounded by time, not by a count.
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!caught && std::chrono::steady_clock::now() < deadline) {
        while (!writing() && std::chrono::steady_clock::now() < deadline) {
        }
        if (!writing()) continue;  // it finished that write before we looked again
        writer.Suspend();
        if (writing()) {
            caught = true;
        } else {
            writer.Resume();
        }
    }
    ASSERT_TRUE(caught) << "never stopped the writer inside a write";
    writer.Kill();
    std::vector<unsigned char> record(kData);
    unsigned int size = kData;
    EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "the torn record read as good";
    EXPECT_EQ(size, kData);
    ASSERT_NO_FATAL_FAILURE(vpntest::ExpectTornRecordLogged(log));
    ASSERT_NO_FATAL_FAILURE(vpntest::ExpectWholeWriteReplacesTheRecord(shm));
    ::UnmapViewOfFile(const_cast<unsigned char*>(view));
    ::CloseHandle(mapping);
}

// The region's contents across processes are the shared test's
// (CSharedMemory.SecondProcessSeesWritesAndRegionIsZeroAgainAfterLastUser); here, the system's
// object itself is gone once its last user has closed it.
TEST(VpnStateProcesses, RegionIsGoneAfterItsLastUser) {
    vpntest::ScopedNamespace ns;
    const std::wstring name = ObjectName(ns.prefix(), "HalvexOvTempMemory");
    {
        ovtest::ChildProcess user("region");
        ASSERT_TRUE(user.WaitForLine("ready"));
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(shm.createdRegion());
        user.WriteLine("release");
        EXPECT_EQ(user.Wait(), 0);
        HANDLE held = ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
        EXPECT_NE(held, nullptr) << "survives the other process while we hold it";
        if (held != nullptr) ::CloseHandle(held);
    }
    HANDLE gone = ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(gone, nullptr) << "the last user closed it";
    if (gone != nullptr) ::CloseHandle(gone);
    bool ok = false;
    CSharedMemory again(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(again.createdRegion());
}

TEST(VpnStateProcesses, ObjectsAnotherProcessMadeWithoutAnAccessListAreRefused) {
    ovtest::LogCapture log;
    vpntest::ScopedNamespace ns;
    ovtest::ChildProcess planter("planter");
    ASSERT_TRUE(planter.WaitForLine("ready"));
    bool ok = true;
    {
        CSharedMemory shm(kReader, ok);
        EXPECT_FALSE(ok) << "a region anyone may write was used";
    }
    CInterProcessSync lock(kReader);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.initLock()) << "a lock anyone may take was used";
    EXPECT_FALSE(lock.Lock());
    CInterProcessSync event(kReader);
    EXPECT_FALSE(event.initEvent()) << "an event anyone may set was used";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms) << "refused, not waited on";
    struct Refusal {
        const char* text;
        const char* fixed;
        const char* function;
    } refusals[] = {
        {"Refusing the existing shared memory ", "HalvexOvTempMemory",
         "CSharedMemory::InitSharedMemory"},
        {"Refusing the existing lock ", "HalvexOvMemoryLock", "CInterProcessSync::initLock"},
        {"Refusing the existing event ", "HalvexOvNamedEvent", "CInterProcessSync::initEvent"},
    };
    for (const Refusal& f : refusals) {
        std::string name;
        ASSERT_EQ(ov::platform::SharedObjectName(ns.prefix(), f.fixed, name).value(), 0);
        auto r = log.WaitFor(std::string(f.text) + name +
                             ": every user may change it (it has no access list)");
        ASSERT_TRUE(r) << f.fixed;
        EXPECT_EQ(r->function(), f.function);
    }
    planter.WriteLine("release");
    EXPECT_EQ(planter.Wait(), 0);
}

TEST(VpnStateProcesses, ObjectsOfAnotherOwnerAreUsedOnlyWhenTheSettingNamesThatUser) {
    ovtest::LogCapture log;
    for (const char* productUsers : {"", "S-1-5-21-7-7-7-1006", "vpnagent, S-1-5-21-7-7-7-1005"}) {
        vpntest::ScopedNamespace ns;
        const ovtest::ScopedEnv users(
            "OVRUNTIME_PRODUCT_USERS",
            *productUsers != '\0' ? std::optional<std::string>(productUsers) : std::nullopt);
        const bool trusted =
            std::string(productUsers).find(vpnwin::kForeignOwner) != std::string::npos;
        ovtest::ChildProcess maker("foreignowner");
        ASSERT_TRUE(maker.WaitForLine("ready")) << productUsers;
        {
            bool ok = !trusted;
            CSharedMemory shm(kReader, ok);
            EXPECT_EQ(ok, trusted) << "'" << productUsers << "'";
            if (!trusted) {
                EXPECT_TRUE(log.WaitFor(std::string("its owner (") + vpnwin::kForeignOwner +
                                        ") is neither this process's user, SYSTEM, "
                                        "Administrators nor a product user"))
                    << "'" << productUsers << "'";
            }
            if (trusted) {
                std::vector<unsigned char> record(kData);
                unsigned int size = kData;
                ASSERT_TRUE(shm.ReadSharedMemory(size, record.data()));
                EXPECT_EQ(record, std::vector<unsigned char>(kData, 0x6B));
            }
        }
        maker.WriteLine("release");
        EXPECT_EQ(maker.Wait(), 0);
    }
}

TEST(VpnStateProcesses, ObjectNamesTakeTheNamespacePrefix) {
    vpntest::ScopedNamespace ns;
    CInterProcessSync event(kReader);
    ASSERT_TRUE(event.initEvent());
    EXPECT_EQ(event.objectName(), vpnwin::Widen(ns.prefix()) + L"HalvexOvNamedEvent");
    HANDLE same = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event.objectName().c_str());
    ASSERT_NE(same, nullptr);
    ASSERT_TRUE(::SetEvent(same));
    EXPECT_TRUE(event.Wait(0)) << "one object under that name";
    ::CloseHandle(same);
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    HANDLE region = ::OpenFileMappingW(FILE_MAP_READ, FALSE,
                                       ObjectName(ns.prefix(), "HalvexOvTempMemory").c_str());
    EXPECT_NE(region, nullptr);
    if (region != nullptr) ::CloseHandle(region);
    std::string longName;
    EXPECT_NE(ov::platform::SharedObjectName(std::string(300, 'n'), "HalvexOvTempMemory", longName)
                  .value(),
              0);
}
