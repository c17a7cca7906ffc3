// The shared VPN state between real processes under the system's named objects: the initial
// record, pulses, a lock holder that is terminated, the region's lifetime, refused objects.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "win32_test_support.h"

using namespace std::chrono_literals;

namespace {

using vpntest::kData;
using vpntest::kReader;

class Counter : public IVpnStateChangeObserver {
public:
    void OnVpnStateChange() override { ++calls; }
    std::atomic<int> calls{0};
};

std::wstring ObjectName(const std::string& prefix, const char* fixed) {
    std::string name;
    EXPECT_EQ(ov::platform::SharedObjectName(prefix, fixed, name).value(), 0);
    return vpnwin::Widen(name);
}

}  // namespace

TEST(VpnStateProcesses, WriterInAnotherProcessPutsTheInitialRecordAReaderHandsOut) {
    vpnwin::ScopedNamespace ns;
    vpnwin::Flag ready("ready"), release("release");
    vpnwin::Child writer("writer");
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(ready.WaitRaised());
    bool ok = false;
    CInterModuleVPNStateReader reader(ok, kReader);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.Start(), OV_S_OK);
    auto state = std::make_unique<VPNSharedState>();
    reader.GetVPNState(*state);
    auto expected = std::make_unique<VPNSharedState>();
    OvInitialVPNState(*expected);
    EXPECT_EQ(std::memcmp(state.get(), expected.get(), kData), 0);
    EXPECT_EQ(state->field0, 1u);
    EXPECT_EQ(state->field3, 2u);
    EXPECT_EQ(state->details.field0, 4u);
    EXPECT_EQ(state->details.field1, 5u);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
    release.Raise();
    EXPECT_EQ(writer.Wait(), 0);
}

TEST(VpnStateProcesses, OnePulseFromAnotherProcessGivesOneCallPerRegistration) {
    vpnwin::ScopedNamespace ns;
    bool ok = false;
    CInterModuleVPNStateReader reader(ok, kReader);
    ASSERT_TRUE(ok);
    Counter twice, once;
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&twice), OV_S_OK);
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&once), OV_S_OK);
    ASSERT_EQ(reader.RegisterForVpnStateChangeNotification(&twice), OV_S_OK);
    ASSERT_EQ(reader.Start(), OV_S_OK);
    // A pulse is seen only while the reader thread waits, which it does nearly all the time:
    // pulse from fresh processes until one has been seen.
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
        vpnwin::Child pulse("pulse");
        ASSERT_EQ(pulse.Wait(), 0);
        seen = vpnwin::WaitUntil([&] { return once.calls.load() > 0; }, 3s);
    }
    ASSERT_TRUE(seen);
    std::this_thread::sleep_for(300ms);  // any further call would come by now
    EXPECT_EQ(once.calls.load(), 1);
    EXPECT_EQ(twice.calls.load(), 2);
    EXPECT_EQ(reader.Stop(), OV_S_OK);
}

TEST(VpnStateProcesses, LockHolderTerminatedDoesNotBlockTheNextBeyondTheWait) {
    ovtest::LogCapture log;
    vpnwin::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    vpnwin::Flag ready("ready");
    vpnwin::Child holder("holder");
    ASSERT_TRUE(ready.WaitRaised());
    std::vector<unsigned char> record(kData);
    unsigned int size = 77;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "held elsewhere";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 990ms);
    EXPECT_EQ(size, 77u) << "left alone when the lock is not obtained";
    auto r = log.WaitFor("Unable to read the shared memory as the lock was not available");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CSharedMemory::ReadSharedMemory");
    EXPECT_EQ(r->priority(), 3);

    holder.Terminate();
    std::vector<unsigned char> whole(kData, 0x33);
    size = kData;
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(shm.WriteToSharedMemory(whole.data(), size)) << "abandoned: taken over";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
    r = log.WaitFor("ended without releasing it");
    ASSERT_TRUE(r) << "WAIT_ABANDONED is taken with a warning";
    EXPECT_EQ(r->function(), "CInterProcessSync::Lock");
    EXPECT_EQ(r->priority(), 4);
    size = kData;
    ASSERT_TRUE(shm.ReadSharedMemory(size, record.data())) << "released after the write";
    EXPECT_EQ(record, whole);
}

TEST(VpnStateProcesses, WritersTerminatedAtRandomNeverHaveATornRecordReadAsGood) {
    std::vector<unsigned char> record(kData);
    int torn = 0;
    constexpr int kKills = 30;
    for (int kill = 0; kill < kKills; ++kill) {
        vpnwin::ScopedNamespace ns;  // a fresh region and flag each round
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        vpnwin::Flag ready("ready");
        vpnwin::Child writer("busywriter");
        ASSERT_TRUE(ready.WaitRaised());
        ::Sleep(static_cast<DWORD>(1 + kill % 5));
        writer.Terminate();
        unsigned int size = kData;
        if (shm.ReadSharedMemory(size, record.data())) {
            for (unsigned char b : record)
                ASSERT_EQ(b, record[0]) << "a torn record read as good after kill " << kill;
            continue;
        }
        ++torn;
        EXPECT_EQ(size, kData);
        size = kData;
        EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "still torn: no write since";
        ASSERT_NO_FATAL_FAILURE(vpntest::ExpectWholeWriteReplacesTheRecord(shm));
    }
    std::printf("writers terminated at random: %d, torn records caught: %d\n", kKills, torn);
    RecordProperty("kills", kKills);
    RecordProperty("torn_caught", torn);
}

TEST(VpnStateProcesses, WriterTerminatedWhileItsWriteIsUnderWayIsCaughtAsTorn) {
    // Under Wine a write spends most of its time in the lock's server calls, so a random
    // termination seldom lands inside the copy: stop the writer where the word past the record
    // says a write is under way, then terminate it there.
    ovtest::LogCapture log;
    vpnwin::ScopedNamespace ns;
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    ASSERT_TRUE(ok);
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE,
                                        ObjectName(ns.prefix(), "HalvexOvTempMemory").c_str());
    ASSERT_NE(mapping, nullptr);
    const auto* view = static_cast<const volatile unsigned char*>(
        ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    auto writing = [&] { return (view[kData] & 1U) != 0; };  // low byte of the word
    vpnwin::Flag ready("ready");
    vpnwin::Child writer("busywriter");
    ASSERT_TRUE(ready.WaitRaised());
    // Each try is a race with the writer (a suspension takes effect a little after the call
    // returns), so a busy machine needs more of them: bounded by time, not by a count.
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!caught && std::chrono::steady_clock::now() < deadline) {
        while (!writing() && std::chrono::steady_clock::now() < deadline) {
        }
        if (!writing()) break;
        writer.Suspend();
        if (writing()) {
            caught = true;
        } else {
            writer.Resume();
        }
    }
    ASSERT_TRUE(caught) << "never stopped the writer inside a write";
    writer.Terminate();
    std::vector<unsigned char> record(kData);
    unsigned int size = kData;
    EXPECT_FALSE(shm.ReadSharedMemory(size, record.data())) << "the torn record read as good";
    EXPECT_EQ(size, kData);
    ASSERT_NO_FATAL_FAILURE(vpntest::ExpectTornRecordLogged(log));
    ASSERT_NO_FATAL_FAILURE(vpntest::ExpectWholeWriteReplacesTheRecord(shm));
    ::UnmapViewOfFile(const_cast<unsigned char*>(view));
    ::CloseHandle(mapping);
}

TEST(VpnStateProcesses, RegionIsGoneAfterItsLastUser) {
    vpnwin::ScopedNamespace ns;
    const std::wstring name = ObjectName(ns.prefix(), "HalvexOvTempMemory");
    vpnwin::Flag ready("ready"), release("release");
    {
        vpnwin::Child user("region");
        ASSERT_TRUE(ready.WaitRaised());
        bool ok = false;
        CSharedMemory shm(kReader, ok);
        ASSERT_TRUE(ok);
        EXPECT_FALSE(shm.createdRegion());
        std::vector<unsigned char> record(kData);
        unsigned int size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, record.data()));
        EXPECT_EQ(record, std::vector<unsigned char>(kData, 0x5C)) << "the other process's write";
        release.Raise();
        EXPECT_EQ(user.Wait(), 0);
        size = kData;
        ASSERT_TRUE(shm.ReadSharedMemory(size, record.data()));
        EXPECT_EQ(record[0], 0x5C) << "survives the other process while we hold it";
    }
    HANDLE gone = ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(gone, nullptr) << "the last user closed it";
    if (gone != nullptr) ::CloseHandle(gone);
    bool ok = false;
    CSharedMemory again(kReader, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(again.createdRegion());
    std::vector<unsigned char> record(kData, 1);
    unsigned int size = kData;
    ASSERT_TRUE(again.ReadSharedMemory(size, record.data()));
    EXPECT_EQ(record, std::vector<unsigned char>(kData, 0)) << "made anew, zero-filled";
}

TEST(VpnStateProcesses, ObjectsAnotherProcessMadeWithoutAnAccessListAreRefused) {
    ovtest::LogCapture log;
    vpnwin::ScopedNamespace ns;
    vpnwin::Flag ready("ready"), release("release");
    vpnwin::Child planter("planter");
    ASSERT_TRUE(ready.WaitRaised());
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
    release.Raise();
    EXPECT_EQ(planter.Wait(), 0);
}

TEST(VpnStateProcesses, ObjectsOfAnotherOwnerAreUsedOnlyWhenTheSettingNamesThatUser) {
    ovtest::LogCapture log;
    for (const char* productUsers : {"", "S-1-5-21-7-7-7-1006", "vpnagent, S-1-5-21-7-7-7-1005"}) {
        vpnwin::ScopedNamespace ns;
        const ovtest::ScopedEnv users(
            "OVRUNTIME_PRODUCT_USERS",
            *productUsers != '\0' ? std::optional<std::string>(productUsers) : std::nullopt);
        const bool trusted =
            std::string(productUsers).find(vpnwin::kForeignOwner) != std::string::npos;
        vpnwin::Flag ready("ready"), release("release");
        vpnwin::Child maker("foreignowner");
        ASSERT_TRUE(ready.WaitRaised()) << productUsers;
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
        release.Raise();
        EXPECT_EQ(maker.Wait(), 0);
    }
}

TEST(VpnStateProcesses, ObjectNamesTakeTheNamespacePrefix) {
    vpnwin::ScopedNamespace ns;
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
