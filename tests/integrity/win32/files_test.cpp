#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "integrity/digest.h"
#include "integrity/hash_cache.h"
#include "integrity/helpers.h"
#include "integrity/test_access.h"
#include "ovruntime/hash_manager.h"
#include "platform/integrity/digest.h"
#include "platform/integrity/process_query.h"

namespace {

using Access = CSha256HashManagerTestAccess;

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class HashManagerWin32 : public ::testing::Test {
protected:
    void SetUp() override { ovtest::InstallLogger(); }
    std::string Hash(const std::wstring& path, unsigned int pid = 0) {
        unsigned char out[32] = {};
        const OV_STATUSCODE rc = mgr->GetHashSHA256(path.c_str(), out, 32, pid);
        return rc == OV_S_OK ? ov::integrity::HexLower(out, 32) : OvStatusText(rc);
    }
    // A handle of another opener, closed at the end of the test.
    HANDLE OpenElsewhere(const std::wstring& path, DWORD access, DWORD share) {
        const HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
        handles.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HANDLE h : handles)
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    Access::Ptr mgr = Access::Fresh();
    ovtest::ScratchDir dir;
    std::vector<HANDLE> handles;
};

// The file is read as the C runtime's "rb" shares it: alongside readers and writers, but not
// while another opener shares nothing (the time and size still come from the directory).
TEST_F(HashManagerWin32, OpenersElsewhereAndTheirSharing) {
    const std::wstring path = ovtest::Wide(dir.Write("abc", "abc"));
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        const std::string expected;
    };
    const Case cases[] = {
        {"reader sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, kAbc},
        {"writer sharing reads", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, kAbc},
        {"reader sharing reads only", GENERIC_READ, FILE_SHARE_READ, kAbc},
        {"reader sharing nothing", GENERIC_READ, 0, OvStatusText(OV_E_INVALID_PARAMETER)},
        {"writer sharing writes only", GENERIC_WRITE, FILE_SHARE_WRITE,
         OvStatusText(OV_E_INVALID_PARAMETER)},
    };
    for (const Case& c : cases) {
        mgr->ResetHashCache();
        const HANDLE other = OpenElsewhere(path, c.access, c.share);
        EXPECT_EQ(Hash(path), c.expected) << c.what;
        EXPECT_EQ(Access::Cache(*mgr).size(), c.expected == kAbc ? 1U : 0U) << c.what;
        ::CloseHandle(other);
        handles.back() = INVALID_HANDLE_VALUE;
        EXPECT_EQ(Hash(path), kAbc) << c.what << ", once closed";
    }
}

TEST_F(HashManagerWin32, PathsBeyondTheBmpAndBackslashes) {
    // U+1F600 is a surrogate pair in the path and in the cache key.
    const std::wstring name = L"\U0001F600 \u00e9t\u00e9.txt";
    const std::wstring path = ovtest::Wide(dir.path()) + L"/" + name;
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(h, "abc", 3, &written, nullptr));
    ::CloseHandle(h);

    EXPECT_EQ(Hash(path), kAbc);
    EXPECT_EQ(Hash(path, 4242), kAbc);
    EXPECT_EQ(Access::Cache(*mgr).count(L"0|" + path), 1U);
    EXPECT_EQ(Access::Cache(*mgr).count(L"4242|" + path), 1U);
    // Another spelling of the same file is another key.
    std::wstring backslashed = path;
    for (wchar_t& c : backslashed)
        if (c == L'/') c = L'\\';
    EXPECT_EQ(Hash(backslashed), kAbc);
    EXPECT_EQ(Access::Cache(*mgr).size(), 3U);
}

TEST_F(HashManagerWin32, DevicesAndFoldersAreNotRead) {
    for (const std::wstring& path :
         {std::wstring(L"NUL"), std::wstring(L"CONIN$"), ovtest::Wide(dir.path())}) {
        EXPECT_EQ(Hash(path), OvStatusText(OV_E_INVALID_PARAMETER))
            << std::string(path.begin(), path.end());
    }
    EXPECT_TRUE(Access::Cache(*mgr).empty());
}

// The SHA-256 of a file read here with the C runtime, under the thread's redirection as it is.
std::string DigestAsRedirected(const std::wstring& path) {
    std::FILE* f = ::_wfopen(path.c_str(), L"rb");
    if (f == nullptr) return "unreadable";
    ov::platform::Digest d;
    d.Init(ov::platform::DigestAlgorithm::Sha256);
    unsigned char chunk[16384];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) d.Update(chunk, n);
    std::fclose(f);
    unsigned char out[32];
    d.Final(out);
    return ov::integrity::HexLower(out, 32);
}

// A 32-bit process on 64-bit Windows sees SysWOW64 where it names System32; the digest is of
// the file as it is on disk, and the thread's redirection is back on afterwards.
TEST_F(HashManagerWin32, SystemFolderAsOnDiskUnderWow64) {
    BOOL wow64 = FALSE;
    if (!::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64)
        GTEST_SKIP() << "not under WOW64: the system folder is not redirected";
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0U);
    const std::wstring native = std::wstring(windows) + L"\\System32\\kernel32.dll";
    const std::wstring wow = std::wstring(windows) + L"\\SysWOW64\\kernel32.dll";

    void* previous = nullptr;
    ASSERT_TRUE(::Wow64DisableWow64FsRedirection(&previous));
    const std::string onDisk = DigestAsRedirected(native);
    ASSERT_TRUE(::Wow64RevertWow64FsRedirection(previous));
    const std::string redirected = DigestAsRedirected(native);
    ASSERT_EQ(redirected, DigestAsRedirected(wow));
    ASSERT_NE(onDisk, redirected) << "the two kernel32.dll are the same file here";

    EXPECT_EQ(Hash(native), onDisk);
    EXPECT_EQ(DigestAsRedirected(native), redirected);  // redirection restored
}

// A process that has exited stays openable while a handle to it is held: it still counts as
// ended.
TEST(ProcessLivenessWin32, ExitedProcessWithAnOpenHandleHasEnded) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
    std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 3";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &si, &pi));
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    EXPECT_FALSE(ov::platform::ProcessExists(pi.dwProcessId));
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_TRUE(ov::platform::ProcessExists(::GetCurrentProcessId()));
    EXPECT_FALSE(ov::platform::ProcessExists(0));
}

}  // namespace
