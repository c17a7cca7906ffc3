// Trust of an existing named object by its access list, against objects made here with the
// system's own security calls.
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <string>

#include <gtest/gtest.h>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "platform/vpnstate/win32/object_security.h"
#include "support/log_capture.h"
#include "vpnstate/state_test_support.h"
#include "win32_test_support.h"

namespace {

using ov::platform::win32::Distrust;

// A security descriptor from its SDDL text, freed at the end of the scope.
class Descriptor {
public:
    explicit Descriptor(const std::string& sddl) {
        EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(
            sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr))
            << sddl;
        attributes_ = {sizeof attributes_, sd_, FALSE};
    }
    ~Descriptor() { ::LocalFree(sd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// An unnamed event whose list grants SYSTEM everything and `sid` the rights `mask` (SDDL).
std::string DistrustOfEventGranting(const char* sid, const char* mask) {
    Descriptor sd(std::string("D:P(A;;GA;;;SY)(A;;") + mask + ";;;" + sid + ")");
    HANDLE event = ::CreateEventW(sd.attributes(), TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr) << sid;
    const std::string why = Distrust(event, ov::platform::win32::kEventHarmless, {});
    ::CloseHandle(event);
    return why;
}

// Every group that is not one known account is refused alike when it may change the object,
// and each may still hold the rights that change nothing.
TEST(VpnStateObjectSecurity, EveryBroadGroupThatMayChangeTheObjectIsRefused) {
    const char* const groups[] = {
        "S-1-1-0",             // Everyone
        "S-1-2-0",             // LOCAL
        "S-1-2-1",             // Console Logon
        "S-1-5-2",             // Network
        "S-1-5-4",             // Interactive
        "S-1-5-7",             // Anonymous
        "S-1-5-11",            // Authenticated Users
        "S-1-5-14",            // Remote Interactive Logon
        "S-1-5-32-545",        // Users
        "S-1-5-32-546",        // Guests
        "S-1-5-64-10",         // NTLM authentication
        "S-1-15-2-1",          // All application packages
        "S-1-5-21-7-7-7-513",  // a domain's users
    };
    // Setting it (EVENT_MODIFY_STATE), every right, writing the list, generic write.
    const char* const changing[] = {"0x2", "GA", "WD", "GW"};
    for (const char* sid : groups) {
        for (const char* mask : changing)
            EXPECT_EQ(DistrustOfEventGranting(sid, mask),
                      std::string("every user may change it (its access list grants ") + sid + ")")
                << sid << " with " << mask;
        EXPECT_EQ(DistrustOfEventGranting(sid, "0x00120001"), "")  // query, wait, read the list
            << sid << " may only look";
    }
    // One account is not a group of every user, nor is a domain's administrators group.
    for (const char* sid : {"S-1-5-21-7-7-7-1005", "S-1-5-21-7-7-7-512", "BA"})
        EXPECT_EQ(DistrustOfEventGranting(sid, "GA"), "") << sid;
}

// Through the library: a region that LOCAL may write, already there, is not used.
TEST(VpnStateObjectSecurity, ARegionLocalMayWriteIsNotUsed) {
    ovtest::LogCapture log;
    vpnwin::ScopedNamespace ns;
    std::string name;
    ASSERT_EQ(ov::platform::SharedObjectName(ns.prefix(), "HalvexOvTempMemory", name).value(), 0);
    Descriptor sd("D:P(A;;GA;;;SY)(A;;GA;;;S-1-2-0)");
    HANDLE planted = ::CreateFileMappingW(INVALID_HANDLE_VALUE, sd.attributes(), PAGE_READWRITE, 0,
                                          CSharedMemory::kRegionSize, vpnwin::Widen(name).c_str());
    ASSERT_NE(planted, nullptr);
    {
        bool ok = true;
        CSharedMemory shm(vpntest::kReader, ok);
        EXPECT_FALSE(ok) << "a region LOCAL may write was used";
    }
    EXPECT_TRUE(log.WaitFor("Refusing the existing shared memory " + name +
                            ": every user may change it (its access list grants S-1-2-0)"));
    ::CloseHandle(planted);
}

}  // namespace
