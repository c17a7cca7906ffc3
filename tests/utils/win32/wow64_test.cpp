// WOW64 against the system: this 32-bit program runs natively in a 32-bit prefix (the default)
// and under WOW64 in a 64-bit one (the CTest case utils.wow64).
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>

#include "ovruntime/utils.h"
#include "platform/utils/wow64.h"
#include "utils/win32/prefix.h"

namespace {

// The machine field of the PE header of a system DLL, read through the given path.
WORD MachineOf(const wchar_t* path) {
    const HANDLE f = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[1024] = {};
    DWORD got = 0;
    ::ReadFile(f, head, sizeof head, &got, nullptr);
    ::CloseHandle(f);
    if (got < 0x40) return 0;
    DWORD pe = 0;
    std::memcpy(&pe, head + 0x3C, sizeof pe);
    if (pe + 6 > got) return 0;
    WORD machine = 0;
    std::memcpy(&machine, head + pe + 4, sizeof machine);
    return machine;
}

constexpr const wchar_t* kSystemDll = L"C:\\windows\\system32\\kernel32.dll";

TEST(UtilsWow64, SixtyFourBitSystemOnlyInTheSixtyFourBitPrefix) {
    const bool wow64 = ovtest::PrefixIsWow64();
    EXPECT_EQ(OVRuntime::Utils::IsOs_Wow64(), wow64);
    EXPECT_EQ(ov::platform::SystemIs64Bit(), wow64);
    EXPECT_EQ(ov::platform::ProcessIsWow64(), wow64);
}

TEST(UtilsWow64, RedirectionOffShowsTheNativeSystemFolder) {
    // With redirection, a 32-bit process reading the system folder reads 32-bit files.
    ASSERT_EQ(MachineOf(kSystemDll), IMAGE_FILE_MACHINE_I386);
    void* previous = nullptr;
    const long off = ov::platform::DisableFsRedirection(previous);
    const WORD seen = MachineOf(kSystemDll);
    const long back = ov::platform::RevertFsRedirection(previous);
    if (ovtest::PrefixIsWow64()) {
        EXPECT_EQ(off, 0);
        EXPECT_EQ(seen, IMAGE_FILE_MACHINE_AMD64);
        EXPECT_EQ(back, 0);
    } else {
        // A 32-bit system has nothing to redirect and says so.
        EXPECT_EQ(off, ERROR_INVALID_FUNCTION);
        EXPECT_EQ(seen, IMAGE_FILE_MACHINE_I386);
    }
    // Reverted (or never changed): redirected again.
    EXPECT_EQ(MachineOf(kSystemDll), IMAGE_FILE_MACHINE_I386);
}

TEST(UtilsWow64, ThirtyTwoBitSystemFolder) {
    wchar_t x86[MAX_PATH] = {};
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_SYSTEMX86, nullptr, SHGFP_TYPE_CURRENT, x86), S_OK);
    // Under WOW64 the 32-bit system files have their own folder; a 32-bit system has none.
    EXPECT_EQ(OVRuntime::Utils::IsProcessFromSysWOW64Dir(std::wstring(x86) + L"\\app.exe"),
              ovtest::PrefixIsWow64());
    EXPECT_TRUE(OVRuntime::Utils::IsProcessFromSysWOW64Dir(L"C:\\Windows\\SysWOW64\\app.exe"));
    EXPECT_FALSE(OVRuntime::Utils::IsProcessFromSysWOW64Dir(L"C:\\Windows\\System32\\app.exe"));
    EXPECT_FALSE(
        OVRuntime::Utils::IsProcessFromSysWOW64Dir(L"C:\\Windows\\SysWOW64\\sub\\app.exe"));
    EXPECT_FALSE(OVRuntime::Utils::IsProcessFromSysWOW64Dir(L"C:/Windows/SysWOW64/app.exe"));
}

}  // namespace
