#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "integrity/device_identity.h"
#include "integrity/digest.h"
#include "integrity/helpers.h"
#include "integrity/smbios.h"
#include "integrity/test_access.h"
#include "ovruntime/device_info.h"
#include "platform/integrity/digest.h"
#include "platform/integrity/firmware_table.h"
#include "platform/integrity/host_identity.h"

namespace {

using Bytes = std::vector<unsigned char>;

const wchar_t* const kCacheKey = L"Software\\Halvex\\Halvex Orvanta Client\\DeviceDetails";
const wchar_t* const kProductKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

bool UnderWow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) != 0 && wow64 != FALSE;
}

// A text file of the Linux host beneath Wine (its root is drive Z:), first line; empty when
// the host has no such file.
std::string HostFile(const char* path) {
    std::ifstream f(std::string("Z:") + path);
    std::string line;
    if (f) std::getline(f, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string Sha1Hex(const Bytes& b) {
    unsigned char d[20];
    EXPECT_TRUE(
        ov::platform::DigestBuffer(ov::platform::DigestAlgorithm::Sha1, b.data(), b.size(), d));
    return ov::integrity::HexLower(d, sizeof d);
}

// Writes REG_BINARY values under HKLM in the view asked for; removes what it wrote at the end.
class RegistryFixture {
public:
    void Set(const wchar_t* subKey, REGSAM view, const wchar_t* name, const Bytes& value) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_SET_VALUE | view,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key, name, 0, REG_BINARY, value.data(),
                                   static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
        written_.push_back({subKey, view, name});
    }
    void Remove(const wchar_t* subKey, REGSAM view, const wchar_t* name) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_SET_VALUE | view, &key) !=
            ERROR_SUCCESS)
            return;
        ::RegDeleteValueW(key, name);
        ::RegCloseKey(key);
    }
    ~RegistryFixture() {
        for (const Written& w : written_) Remove(w.subKey, w.view, w.name);
    }

private:
    struct Written {
        const wchar_t* subKey;
        REGSAM view;
        const wchar_t* name;
    };
    std::vector<Written> written_;
};

std::string Udid() {
    wchar_t buf[41];
    wchar_t* p = buf;
    unsigned int len = 41;
    CDeviceInfo info;
    const OV_STATUSCODE rc = info.GetUDID(p, len);
    if (rc != OV_S_OK) return OvStatusText(rc);
    return std::string(buf, buf + 40);
}

Bytes MachineSidPadded() {
    std::wstring name;
    std::error_code error;
    EXPECT_TRUE(ov::platform::NetbiosComputerName(name, error)) << error.message();
    Bytes sid(32, 0);
    DWORD cbSid = 32;
    wchar_t domain[64];
    DWORD cchDomain = 64;
    SID_NAME_USE use{};
    EXPECT_TRUE(
        ::LookupAccountNameW(nullptr, name.c_str(), sid.data(), &cbSid, domain, &cchDomain, &use))
        << ::GetLastError();
    return sid;  // the first lookup's 32 bytes, zero after the SID
}

// One case at a time: the values live in the prefix's registry, shared by every test process.
TEST(DeviceIdentityWin32, CacheKeyThenSystemSource) {
    ovtest::InstallLogger();
    const Bytes sid = ovtest::FromHex("010400000000000515000000a1b2c3d411223344deadbeef");
    const Bytes pid = ovtest::FromHex("a40000000300000030303333312d3130");
    const Bytes pid4 = ovtest::FromHex("f80400000400000030003300360031003200");
    const Bytes sysPid = ovtest::FromHex("5049442d73797374656d");
    const Bytes sysPid4 = ovtest::FromHex("504944342d73797374656d");
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };

    RegistryFixture reg;
    // The cache is read in the process's own view; the product values in the 64-bit one.
    reg.Set(kCacheKey, 0, L"Sid", sid);
    reg.Set(kCacheKey, 0, L"DigitalProductId", pid);
    reg.Set(kCacheKey, 0, L"DigitalProductId4", pid4);
    reg.Set(kProductKey, KEY_WOW64_64KEY, L"DigitalProductId", sysPid);
    reg.Set(kProductKey, KEY_WOW64_64KEY, L"DigitalProductId4", sysPid4);

    CDeviceInfoTestAccess::Forget();
    EXPECT_EQ(Udid(), Sha1Hex(cat({pid4, pid, sid})));

    // Without "Sid" the cache is ignored: the machine account and the system's values.
    reg.Remove(kCacheKey, 0, L"Sid");
    CDeviceInfoTestAccess::Forget();
    const std::string fromSystem = Udid();
    EXPECT_EQ(fromSystem, Sha1Hex(cat({sysPid4, sysPid, MachineSidPadded()})));

    if (UnderWow64()) {
        // A cache written only in the 64-bit view is not this 32-bit process's.
        reg.Set(kCacheKey, KEY_WOW64_64KEY, L"Sid", sid);
        CDeviceInfoTestAccess::Forget();
        EXPECT_EQ(Udid(), fromSystem);
        reg.Remove(kCacheKey, KEY_WOW64_64KEY, L"Sid");
    }
}

TEST(HostFactsWin32, MachineAccountSid) {
    std::wstring name;
    std::error_code error;
    ASSERT_TRUE(ov::platform::NetbiosComputerName(name, error)) << error.message();
    unsigned char sid[64] = {};
    unsigned int size = 8;
    EXPECT_FALSE(ov::platform::MachineAccountSid(name, sid, size, error));
    EXPECT_EQ(error.value(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(ov::platform::Means(error, ov::platform::errc::buffer_too_small));
    ASSERT_GE(size, 12U);
    ASSERT_LE(size, sizeof sid);
    ASSERT_TRUE(ov::platform::MachineAccountSid(name, sid, size, error)) << error.message();
    EXPECT_TRUE(ov::platform::IsValidSid(sid, size));
    // S-1-5-21-…: revision 1, NT authority, the machine's domain sub-authority first.
    EXPECT_EQ(ov::integrity::HexLower(sid, 12).substr(0, 4), "0104");
    EXPECT_EQ(ov::integrity::HexLower(sid + 2, 10), "00000000000515000000");
    EXPECT_FALSE(ov::platform::IsValidSid(sid, 7));
    EXPECT_FALSE(ov::platform::MachineAccountSid(L"NO-SUCH-MACHINE-X", sid, size, error));
}

TEST(HostFactsWin32, NamesFollowTheHost) {
    const std::string host = HostFile("/proc/sys/kernel/hostname");
    if (host.empty()) GTEST_SKIP() << "the host's name is not visible through drive Z:";
    const std::string label = host.substr(0, host.find('.'));
    std::wstring upper;
    for (const char c : label.substr(0, 15))
        upper.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));

    std::wstring netbios;
    std::error_code error;
    ASSERT_TRUE(ov::platform::NetbiosComputerName(netbios, error)) << error.message();
    EXPECT_EQ(netbios, upper);

    CDeviceInfo info;
    unsigned int len = 0;
    ASSERT_EQ(info.GetHostName(nullptr, len), OV_E_BUFFER_TOO_SMALL);
    std::vector<wchar_t> buf(len, L'x');
    const unsigned int need = len;
    len = need - 1;
    EXPECT_EQ(info.GetHostName(buf.data(), len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, need);
    ASSERT_EQ(info.GetHostName(buf.data(), len), OV_S_OK);
    const std::wstring fqdn(buf.data());
    EXPECT_EQ(fqdn.size() + 1, need);
    std::wstring first = fqdn.substr(0, fqdn.find(L'.'));
    for (wchar_t& c : first) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    EXPECT_EQ(first.substr(0, 15), upper);
}

TEST(HostFactsWin32, SystemTypeIsTheSystemsWidth) {
    CDeviceInfo info;
    wchar_t buf[4];
    unsigned int len = 4;
    ASSERT_EQ(info.GetSystemType(buf, len), OV_S_OK);
    // A 32-bit process: the system is 64-bit exactly when it runs under WOW64.
    EXPECT_EQ(std::wstring(buf), UnderWow64() ? L"x64" : L"x86");
}

// The firmware table as the system gives it: Wine builds it from the host's DMI facts.
TEST(FirmwareWin32, ManufacturerFromTheSystemTable) {
    ovtest::InstallLogger();
    std::error_code error;
    ASSERT_EQ(ov::platform::FindFirmwareTableCall(error), ov::platform::FirmwareAccess::Available);
    const unsigned int need =
        ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, nullptr, 0, error);
    ASSERT_GT(need, 8U) << "no SMBIOS table, error " << error.message();
    std::vector<unsigned char> raw(need);
    ASSERT_EQ(ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, raw.data(), need,
                                                   error),
              need);
    // The layout the walk expects, with a System Information structure in it.
    std::wstring name;
    const OV_STATUSCODE found = ov::integrity::FindManufacturer(raw.data(), raw.size(), name);
    EXPECT_TRUE(found == OV_S_OK || found == OV_E_NOT_FOUND) << found;

    CDeviceInfo info;
    wchar_t buf[256] = {L'x'};
    unsigned int len = 256;
    const std::string vendor = HostFile("/sys/class/dmi/id/sys_vendor");
    if (vendor.empty()) {
        // A host without DMI facts: Wine's System Information names no manufacturer.
        EXPECT_EQ(info.GetManufacturerName(buf, len), OV_E_NOT_FOUND);
        EXPECT_EQ(buf[0], L'x');
    } else {
        ASSERT_EQ(info.GetManufacturerName(buf, len), OV_S_OK);
        EXPECT_EQ(std::wstring(buf), ovtest::Wide(vendor));
    }
}

}  // namespace
