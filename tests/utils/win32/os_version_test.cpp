// The version queries against the system's own calls, in prefixes set to several Windows
// releases (the CTest cases utils.release.*). This program carries a compatibility manifest
// naming every release up to Windows 10, so the calls report the release itself rather than
// the Windows 8 that programs without one are shown.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "ovruntime/os_version.h"
#include "support/process.h"
#include "utils/win32/prefix.h"

namespace {

struct Release {
    const char* prefix;
    DWORD major, minor;
    const char* osName;  // of a workstation
};
constexpr Release kReleases[] = {
    {"vista", 6, 0, "Windows Vista"}, {"win7", 6, 1, "Windows 7"},    {"win8", 6, 2, "Windows 8"},
    {"win81", 6, 3, "Windows 8.1"},   {"win10", 10, 0, "Windows 10"},
};

// The system's record, asked directly.
OSVERSIONINFOEXW SystemRecord() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
#pragma GCC diagnostic pop
    return info;
}

const Release* ReleaseOf(DWORD major, DWORD minor) {
    for (const Release& r : kReleases)
        if (r.major == major && r.minor == minor) return &r;
    return nullptr;
}

std::string Text(const wchar_t* w) {
    return ov::foundation::WideToUtf8(w);
}

class UtilsWindowsRelease : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = SystemRecord();
        release_ = ReleaseOf(system_.dwMajorVersion, system_.dwMinorVersion);
        ASSERT_NE(release_, nullptr)
            << "a release these tests do not know: " << system_.dwMajorVersion << "."
            << system_.dwMinorVersion;
        // The prefix is what it was set up as (Wine's default prefix may be any release).
        const std::string wanted = ovtest::PrefixRelease();
        if (!wanted.empty()) {
            ASSERT_EQ(wanted, release_->prefix);
        }
    }
    OSVERSIONINFOEXW system_{};
    const Release* release_ = nullptr;
};

TEST_F(UtilsWindowsRelease, RecordIsTheSystemsRelease) {
    const MYOSVERSION v = GetOsVersion();
    EXPECT_EQ(v.platform, 3U);
    EXPECT_EQ(Text(v.platformName), "WinNT");
    EXPECT_EQ(v.majorVersion, system_.dwMajorVersion);
    EXPECT_EQ(v.minorVersion, system_.dwMinorVersion);
    EXPECT_EQ(v.buildNumber, system_.dwBuildNumber);
    EXPECT_EQ(Text(v.versionText), std::to_string(system_.dwMajorVersion) + "." +
                                       std::to_string(system_.dwMinorVersion) + "." +
                                       std::to_string(system_.dwBuildNumber));
    ASSERT_EQ(system_.wProductType, VER_NT_WORKSTATION) << "Wine's prefixes are workstations";
    // The edition part comes from the product information call; Wine answers "Ultimate N".
    DWORD product = 0;
    ASSERT_TRUE(::GetProductInfo(system_.dwMajorVersion, system_.dwMinorVersion,
                                 system_.wServicePackMajor, system_.wServicePackMinor, &product));
    const std::string osName = std::string(release_->osName) + " ";
    const std::string edition = Text(v.editionText);
    ASSERT_EQ(edition.rfind(osName, 0), 0U) << edition;
    if (product == 0x1C) {
        EXPECT_EQ(edition, osName + "Ultimate N");
    }
    EXPECT_NE(edition, osName + "Unknown") << "product type " << product;
}

TEST_F(UtilsWindowsRelease, PredicatesAnswerForTheRelease) {
    struct Predicate {
        DWORD major, minor;
        std::function<bool()> orLater, only;
    };
    const Predicate predicates[] = {
        {6, 0, IsOs_WIN_VISTA, IsOs_WIN_VISTA_Only},
        {6, 1, IsOs_WIN_7, IsOs_WIN_7_Only},
        {6, 2, IsOs_WIN_8, IsOs_WIN_8_Only},
        {6, 3, IsOs_WIN_8Point10, IsOs_WIN_8Point10_Only},
        {10, 0, IsOs_WIN_10, IsOs_WIN_10_Only},
    };
    const auto have = std::make_pair(system_.dwMajorVersion, system_.dwMinorVersion);
    for (const Predicate& p : predicates) {
        const auto want = std::make_pair(p.major, p.minor);
        EXPECT_EQ(p.orLater(), have >= want) << p.major << "." << p.minor;
        EXPECT_EQ(p.only(), have == want) << p.major << "." << p.minor << " only";
    }
    EXPECT_FALSE(IsOs_UNKNOWN());
    EXPECT_TRUE(CheckMajorVersion(system_.dwMajorVersion));
    EXPECT_FALSE(CheckMajorVersion(system_.dwMajorVersion + 1));
    EXPECT_TRUE(CheckMinorVersion(system_.dwMinorVersion));
    EXPECT_FALSE(CheckMinorVersion(system_.dwMinorVersion + 1));
    EXPECT_TRUE(CheckPlatformId(VER_PLATFORM_WIN32_NT));
    EXPECT_FALSE(CheckPlatformId(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_TRUE(CheckOsVersion(static_cast<unsigned char>(system_.dwMajorVersion),
                               static_cast<unsigned char>(system_.dwMinorVersion)));
    EXPECT_FALSE(CheckOsVersion(static_cast<unsigned char>(system_.dwMajorVersion),
                                static_cast<unsigned char>(system_.dwMinorVersion + 1)));
}

// The tool carries no compatibility manifest of its own, so from Windows 8.1 on the system may
// show it Windows 8; up to Windows 8 it sees the release itself.
TEST_F(UtilsWindowsRelease, ToolReportsTheRelease) {
#ifndef OVRT_TOOL_PATH
    GTEST_SKIP() << "this build has no ovrt.exe";
#else
    if (::GetFileAttributesW(ov::foundation::Utf8ToWide(OVRT_TOOL_PATH).c_str()) ==
        INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no " << OVRT_TOOL_PATH;
    const ovtest::ProcessResult run = ovtest::RunProcess({OVRT_TOOL_PATH, "os", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j.at("platform"), 3);
    EXPECT_EQ(j.at("platformName"), "WinNT");
    const auto have =
        std::make_pair(j.at("majorVersion").get<DWORD>(), j.at("minorVersion").get<DWORD>());
    const auto release = std::make_pair(release_->major, release_->minor);
    if (release <= std::make_pair(DWORD{6}, DWORD{2})) {
        EXPECT_EQ(have, release);
    } else {
        EXPECT_TRUE(have == release || have == std::make_pair(DWORD{6}, DWORD{2}))
            << have.first << "." << have.second;
    }
    EXPECT_EQ(j.at("is64Bit"), ovtest::PrefixIsWow64());
#endif
}

}  // namespace
