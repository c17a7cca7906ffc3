// The roles a VPN state test starts this program again to play, each in a process of its own.
// Not a test: the case runs only when a test starts it with --vpnstate-role (see Child).
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "win32_test_support.h"

namespace {

constexpr auto kReader = static_cast<INTER_PROCESS_ROLE>(1);
constexpr unsigned int kData = sizeof(VPNSharedState);

// The system name of one of the three objects under this test's namespace.
std::wstring ObjectName(const char* fixed) {
    const char* prefix = std::getenv("OVRUNTIME_NAMESPACE");
    std::string name;
    ov::platform::SharedObjectName(prefix != nullptr ? prefix : "", fixed, name);
    return vpnwin::Widen(name);
}

// Resets the record to the initial one, then stays until released.
int Writer() {
    bool ok = false;
    CInterModuleVPNStateReaderWriter writer(ok, INTER_PROCESS_ROLE_WRITER);
    if (!ok) return 10;
    vpnwin::Flag("ready").Raise();
    return vpnwin::Flag("release").WaitRaised() ? 0 : 11;
}

// Pulses the change event once.
int Pulse() {
    CInterProcessSync event(kReader);
    return event.initEvent() && event.SignalAll() ? 0 : 20;
}

// Takes the region lock and keeps it until terminated.
int Holder() {
    CInterProcessSync lock(kReader);
    if (!lock.initLock() || !lock.Lock()) return 30;
    vpnwin::Flag("ready").Raise();
    ::Sleep(INFINITE);
    return 31;
}

// Writes whole records back to back until terminated: nearly all of its time is inside a write.
int BusyWriter() {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    if (!ok) return 40;
    std::vector<unsigned char> record(kData);
    vpnwin::Flag("ready").Raise();
    for (unsigned value = 1;; ++value) {
        std::memset(record.data(), static_cast<int>(value & 0xFF), kData);
        unsigned int size = kData;
        shm.WriteToSharedMemory(record.data(), size);
    }
}

// Holds the region with a pattern written into it until released.
int RegionUser() {
    bool ok = false;
    CSharedMemory shm(kReader, ok);
    if (!ok || !shm.createdRegion()) return 50;
    std::vector<unsigned char> record(kData, 0x5C);
    unsigned int size = kData;
    if (!shm.WriteToSharedMemory(record.data(), size)) return 51;
    vpnwin::Flag("ready").Raise();
    return vpnwin::Flag("release").WaitRaised() ? 0 : 52;
}

// Makes the three objects first, as a stranger would: with no access list at all, which lets
// everyone do anything with them. Stays until released.
int Planter() {
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES everyone{sizeof everyone, &sd, FALSE};
    HANDLE region =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, &everyone, PAGE_READWRITE, 0,
                             CSharedMemory::kRegionSize, ObjectName("HalvexOvTempMemory").c_str());
    HANDLE lock = ::CreateMutexW(&everyone, TRUE, ObjectName("HalvexOvMemoryLock").c_str());
    HANDLE event = ::CreateEventW(&everyone, TRUE, FALSE, ObjectName("HalvexOvNamedEvent").c_str());
    if (region == nullptr || lock == nullptr || event == nullptr) return 60;
    vpnwin::Flag("ready").Raise();
    return vpnwin::Flag("release").WaitRaised() ? 0 : 61;
}

// Makes the region and its lock first, owned by another user (kForeignOwner) with an access list
// of SYSTEM and Administrators only, and writes a pattern; stays until released.
int ForeignOwner() {
    static constexpr char kSddl[] = "O:S-1-5-21-7-7-7-1005D:P(A;;GA;;;SY)(A;;GA;;;BA)";
    static_assert(std::string_view(kSddl).substr(2, 19) == vpnwin::kForeignOwner);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kSddl, SDDL_REVISION_1, &sd,
                                                                nullptr))
        return 70;
    SECURITY_ATTRIBUTES theirs{sizeof theirs, sd, FALSE};
    HANDLE region =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, &theirs, PAGE_READWRITE, 0,
                             CSharedMemory::kRegionSize, ObjectName("HalvexOvTempMemory").c_str());
    HANDLE lock = ::CreateMutexW(&theirs, FALSE, ObjectName("HalvexOvMemoryLock").c_str());
    if (region == nullptr || lock == nullptr) return 71;
    void* view = ::MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view == nullptr) return 72;
    std::memset(view, 0x6B, kData);
    vpnwin::Flag("ready").Raise();
    return vpnwin::Flag("release").WaitRaised() ? 0 : 73;
}

}  // namespace

TEST(DISABLED_VpnStateChild, Run) {
    const std::string role = vpnwin::ChildRole();
    if (role.empty()) GTEST_SKIP() << "runs only as a child process of another test";
    int rc = 2;
    if (role == "writer") rc = Writer();
    if (role == "pulse") rc = Pulse();
    if (role == "holder") rc = Holder();
    if (role == "busywriter") rc = BusyWriter();
    if (role == "region") rc = RegionUser();
    if (role == "planter") rc = Planter();
    if (role == "foreignowner") rc = ForeignOwner();
    ::ExitProcess(static_cast<UINT>(rc));
}
