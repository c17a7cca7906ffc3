/*
 * Checks the version record, the edition text and the version predicates against a made-up
 * Windows, so the expected results do not depend on the host. TestSource answers in place of the
 * system; Install puts a fresh one into the library's shared slot, and the fixture clears the slot
 * after each test. GetOsVersion, getWindowsEdition and the predicates then work from its answers.
 * Some tests change those answers between calls through the returned reference or source_, without
 * installing again.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>

#include "foundation/text_convert.h"
#include "ovruntime/os_version.h"
#include "platform/foundation/error.h"
#include "platform/utils/version_source.h"
#include "support/log_capture.h"
#include "utils/os_version_expect.h"
#include "utils/windows_edition.h"

namespace {

// Reports a chosen Windows: what the version check confirms, what the record reading call
// says (which may differ), and the product type. The check compares as the system's does.
class TestSource final : public ov::platform::VersionSource {
public:
    // While this is empty, every Verify call fails, whatever fields it names.
    std::optional<ov::platform::WindowsVersion> verified;
    std::optional<ov::platform::WindowsVersion> reported;
    // Handed out only while reported is empty; a present record leaves the caller's error code
    // untouched.
    std::error_code error;
    bool hasProductInfo = true;
    std::uint32_t productType = 0;

    // Only the fields named in the bit mask take part. Equal needs each of them to match; the
    // other condition is an ordered "or later" comparison in which the build plays no part.
    bool Verify(std::uint32_t fields, const ov::platform::WindowsVersion& wanted,
                ov::platform::VersionCondition condition) const override {
        if (!verified) return false;
        const ov::platform::WindowsVersion& v = *verified;
        if (condition == ov::platform::VersionCondition::Equal) {
            return (!(fields & ov::platform::kVersionMajor) || v.major == wanted.major) &&
                   (!(fields & ov::platform::kVersionMinor) || v.minor == wanted.minor) &&
                   (!(fields & ov::platform::kVersionServicePackMajor) ||
                    v.servicePackMajor == wanted.servicePackMajor) &&
                   (!(fields & ov::platform::kVersionPlatformId) ||
                    v.platformId == wanted.platformId) &&
                   (!(fields & ov::platform::kVersionProductType) ||
                    v.productType == wanted.productType);
        }
        // Major, minor and service pack as one ordered triple, the named ones of them.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> triple;
        // The order of insertion is the order of significance, so major must go in before minor,
        // and minor before the service pack.
        if (fields & ov::platform::kVersionMajor) triple.emplace_back(v.major, wanted.major);
        if (fields & ov::platform::kVersionMinor) triple.emplace_back(v.minor, wanted.minor);
        if (fields & ov::platform::kVersionServicePackMajor)
            triple.emplace_back(v.servicePackMajor, wanted.servicePackMajor);
        // The first difference decides. Version 10.0 against a wanted 6.1 is true at 10 > 6, and
        // the lower minor version is not looked at; comparing field by field would fail on 0 >= 1.
        for (const auto& [have, want] : triple) {
            if (have != want) return have > want;
        }
        // Reached only when the named parts of the triple are all equal, or none was named; a
        // decided triple returns before platform and product type count.
        return (!(fields & ov::platform::kVersionPlatformId) ||
                v.platformId >= wanted.platformId) &&
               (!(fields & ov::platform::kVersionProductType) ||
                v.productType >= wanted.productType);
    }
    std::optional<ov::platform::WindowsVersion> Reported(std::error_code& e) const override {
        if (!reported) e = error;
        return reported;
    }
    bool HasProductInfo() const override { return hasProductInfo; }
    // The version arguments are ignored, which lets a test pair any edition number with any
    // version.
    std::uint32_t ProductInfo(std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) const override {
        return productType;
    }
};

// Builds a workstation (product type 1) without a service pack unless told otherwise. The platform
// id keeps the type's default, which the tests rely on being 2, the NT platform; a test that needs
// another sets it afterwards.
ov::platform::WindowsVersion Windows(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                     std::uint8_t productType = 1, std::uint16_t sp = 0) {
    ov::platform::WindowsVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.productType = productType;
    v.servicePackMajor = sp;
    return v;
}

class UtilsOsVersion : public ::testing::Test {
protected:
    void TearDown() override { ov::platform::SetVersionSource(nullptr); }

    // Makes the check and the record call agree on one version; tests that need them to differ
    // change the result afterwards. The local shared_ptr ends with this call, so the returned
    // reference and source_ are usable only while the library holds the source, that is until the
    // next Install or TearDown.
    TestSource& Install(std::optional<ov::platform::WindowsVersion> v,
                        std::uint32_t productType = 0) {
        auto s = std::make_shared<TestSource>();
        s->verified = v;
        s->reported = v;
        s->productType = productType;
        source_ = s.get();
        ov::platform::SetVersionSource(s);
        return *s;
    }
    // Reads the edition with a buffer of 128 characters, the smallest size the call accepts, and
    // expects success; failing calls have to be tested directly.
    static std::string Edition() {
        wchar_t buf[128];
        unsigned int size = 128;
        EXPECT_EQ(ov::utils::getWindowsEdition(buf, &size), OV_S_OK);
        return ov::foundation::WideToUtf8(buf);
    }
    TestSource* source_ = nullptr;
};

std::string Text(const wchar_t* w) {
    return ov::foundation::WideToUtf8(w);
}

TEST_F(UtilsOsVersion, Windows7Professional) {
    Install(Windows(6, 1, 7601), 0x30);
    const MYOSVERSION v = GetOsVersion();
    // The record numbers platforms differently from the system: platform id 2 appears here as 3,
    // while CheckPlatformId below takes the system's own 2.
    EXPECT_EQ(v.platform, 3U);
    EXPECT_EQ(v.majorVersion, 6U);
    EXPECT_EQ(v.minorVersion, 1U);
    EXPECT_EQ(v.buildNumber, 7601U);
    EXPECT_EQ(Text(v.platformName), "WinNT");
    EXPECT_EQ(Text(v.versionText), "6.1.7601");
    EXPECT_EQ(Text(v.editionText), "Windows 7 Professional");
    EXPECT_FALSE(IsOs_UNKNOWN());
    EXPECT_TRUE(IsOs_WIN_VISTA());
    EXPECT_TRUE(IsOs_WIN_7());
    EXPECT_FALSE(IsOs_WIN_8());
    EXPECT_TRUE(IsOs_WIN_7_Only());
    // The plain Vista test means "or later" and holds for 6.1; the Only form needs exactly 6.0 and
    // does not.
    EXPECT_FALSE(IsOs_WIN_VISTA_Only());
    EXPECT_TRUE(CheckOsVersion(6, 1));
    EXPECT_TRUE(CheckMinorVersion(1));
    EXPECT_TRUE(CheckPlatformId(2));
}

TEST_F(UtilsOsVersion, OsNamesAndEditionsTable) {
    // The first four fields describe the system, edition is the number ProductInfo answers, and
    // text is the whole expected string: OS name, a space, edition.
    struct Case {
        std::uint32_t platformId, major, minor;
        std::uint8_t productType;
        std::uint32_t edition;
        const char* text;
    };
    // The same number reads differently by product type: 0x7 is Standard on a server (2 or 3) but
    // Unknown on a workstation (1), and 0x30 is Professional only on a workstation. Name and
    // edition can also be absent separately, which leaves a leading or trailing space.
    const Case cases[] = {
        {2, 6, 0, 1, 0x6, "Windows Vista Business"},
        {2, 6, 0, 3, 0x8, "Windows Server 2008 Datacenter (full installation)"},
        {2, 6, 1, 3, 0x7, "Windows Server 2008 R2 Standard"},
        {2, 6, 2, 1, 0x65, "Windows 8 Home"},
        {2, 6, 2, 3, 0x50, "Windows Server 2012 Datacenter (evaluation installation)"},
        {2, 6, 2, 2, 0x7, "Windows Server 2012 Standard"},  // a domain controller is a server
        {2, 6, 3, 1, 0x4, "Windows 8.1 Enterprise"},
        {2, 6, 3, 3, 0x60,
         "Windows Server 2012 R2 Storage Server Standard (evaluation installatio"},  // cut to 47,
        {2, 10, 0, 1, 0xABCDABCD, "Windows 10 Unlicensed"},
        {2, 10, 0, 1, 0x85, "Windows 10 Mobile Enterprise"},
        {2, 10, 0, 3, 0x2A, "Windows Server 2016 Microsoft Hyper-V Server"},
        {2, 10, 0, 1, 0x7, "Windows 10 Unknown"},  // a server product on a workstation
        {2, 10, 0, 3, 0x30, "Windows Server 2016 Unknown"},
        {2, 10, 0, 1, 0, "Windows 10 Unknown"},  // no product information
        {2, 6, 4, 1, 0x30, " Professional"},     // NT 6.4: no OS name
        {2, 6, 9, 3, 0x7, " Standard"},
        {2, 5, 1, 1, 0x30, "Unknown Unknown"},
        {2, 5, 2, 3, 0x7, "Unknown "},          // a server of major version 5: no edition
        {1, 6, 1, 1, 0x30, "Unknown Unknown"},  // not NT
        {2, 11, 0, 1, 0x30, "Unknown Professional"},
    };
    for (const Case& c : cases) {
        ov::platform::WindowsVersion v = Windows(c.major, c.minor, 1000, c.productType);
        // Has to be set before Install, which copies the version into the source.
        v.platformId = c.platformId;
        Install(v, c.edition);
        EXPECT_EQ(Edition(), c.text) << c.major << "." << c.minor << " type " << c.edition;
    }
}

TEST_F(UtilsOsVersion, ServerEditionIsCutTo47Characters) {
    Install(Windows(6, 2, 9200, 3), 0x23);
    const std::string text = Edition();
    // Drops the 20 characters of the OS name, since the limit of 47 applies to the edition part
    // alone.
    const std::string edition = text.substr(std::string("Windows Server 2012 ").size());
    EXPECT_EQ(edition.size(), 47U);
    EXPECT_EQ(edition,
              std::string("Without Hyper-V for Windows Essential Server Solutions").substr(0, 47));
    // The full name has 54 characters. Its first 45 end with the space after "Server", so the last
    // two kept are the start of "Solutions".
    EXPECT_EQ(edition.substr(45), "So");
    EXPECT_EQ(Text(GetOsVersion().editionText), text);
}

TEST_F(UtilsOsVersion, EditionBufferProtocol) {
    Install(Windows(10, 0, 19045), 0x30);
    // One character short of what is asked for. The needed size is a fixed 128, not the length of
    // the text: "Windows 10 Professional" would take only 23 characters and a terminator.
    unsigned int size = 127;
    wchar_t buf[128];
    EXPECT_EQ(ov::utils::getWindowsEdition(buf, &size), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 128U);
    // A null buffer together with size 0 is a size query. That call leaves 128 in size, so the
    // next one passes null with a nonzero size and is rejected as invalid.
    size = 0;
    EXPECT_EQ(ov::utils::getWindowsEdition(nullptr, &size), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 128U);
    EXPECT_EQ(ov::utils::getWindowsEdition(nullptr, &size), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov::utils::getWindowsEdition(buf, nullptr), OV_E_INVALID_PARAMETER);

    // Without product information the call still succeeds and only the edition part becomes
    // Unknown; without a version record, as set next, the call itself fails.
    source_->hasProductInfo = false;
    EXPECT_EQ(Edition(), "Windows 10 Unknown");
    source_->reported = std::nullopt;
    source_->error = {5, std::system_category()};
    size = 128;
    EXPECT_EQ(ov::utils::getWindowsEdition(buf, &size), OV_E_FAIL);
}

TEST_F(UtilsOsVersion, ReportedAndVerifiedVersionsDiffer) {
    // The version check sees 10.0 while the record call reports 6.2 (as without a manifest).
    TestSource& s = Install(Windows(10, 0, 0), 0x30);
    s.reported = Windows(6, 2, 9200);
    const MYOSVERSION v = GetOsVersion();
    // Major and minor come from the check (10.0) and the build from the record (9200), while the
    // OS name in the edition text follows the record's 6.2.
    EXPECT_EQ(Text(v.versionText), "10.0.9200");
    EXPECT_EQ(Text(v.editionText), "Windows 8 Professional");

    // No major version of 6 or 10 confirmed while the record call succeeds: "Unknown", and
    // minor version and build stay 0.
    s.verified = Windows(5, 1, 2600);
    s.reported = Windows(5, 1, 2600);
    const MYOSVERSION old = GetOsVersion();
    EXPECT_EQ(Text(old.versionText), "Unknown");
    EXPECT_EQ(old.majorVersion, 0U);
    EXPECT_EQ(old.minorVersion, 0U);
    EXPECT_EQ(old.buildNumber, 0U);
    // The platform is confirmed separately from the version, so it is still NT here.
    EXPECT_EQ(old.platform, 3U);
    EXPECT_EQ(Text(old.editionText), "Unknown Unknown");

    // The record call fails: build 0, edition "Unknown".
    s.verified = Windows(6, 3, 0);
    s.reported = std::nullopt;
    const MYOSVERSION failed = GetOsVersion();
    // Major and minor survive the failed record call because the check supplies them.
    EXPECT_EQ(Text(failed.versionText), "6.3.0");
    EXPECT_EQ(Text(failed.editionText), "Unknown");
}

TEST_F(UtilsOsVersion, OnlyPredicatesAreFalseOnServersAndLaterVersions) {
    // The first five flags are the "or later" predicates; the last five need that exact version on
    // a workstation, so product types 2 and 3 make them false.
    struct Case {
        ov::platform::WindowsVersion v;
        bool vista, win7, win8, win81, win10;
        bool vistaOnly, win7Only, win8Only, win81Only, win10Only;
    };
    const Case cases[] = {
        {Windows(6, 0, 6002), true, false, false, false, false, true, false, false, false, false},
        {Windows(6, 2, 9200, 3), true, true, true, false, false, false, false, false, false, false},
        {Windows(6, 3, 9600), true, true, true, true, false, false, false, false, true, false},
        {Windows(10, 0, 19045), true, true, true, true, true, false, false, false, false, true},
        {Windows(10, 0, 17763, 2), true, true, true, true, true, false, false, false, false, false},
        {Windows(5, 2, 3790, 1, 2), false, false, false, false, false, false, false, false, false,
         false},
        // A service pack counts in the "or later" test only when major and minor are equal.
        {Windows(6, 1, 7601, 1, 1), true, true, false, false, false, false, true, false, false,
         false},
    };
    for (const Case& c : cases) {
        Install(c.v);
        const std::string at = std::to_string(c.v.major) + "." + std::to_string(c.v.minor) +
                               " product " + std::to_string(c.v.productType);
        EXPECT_EQ(IsOs_WIN_VISTA(), c.vista) << at;
        EXPECT_EQ(IsOs_WIN_7(), c.win7) << at;
        EXPECT_EQ(IsOs_WIN_8(), c.win8) << at;
        EXPECT_EQ(IsOs_WIN_8Point10(), c.win81) << at;
        EXPECT_EQ(IsOs_WIN_10(), c.win10) << at;
        EXPECT_EQ(IsOs_WIN_VISTA_Only(), c.vistaOnly) << at;
        EXPECT_EQ(IsOs_WIN_7_Only(), c.win7Only) << at;
        EXPECT_EQ(IsOs_WIN_8_Only(), c.win8Only) << at;
        EXPECT_EQ(IsOs_WIN_8Point10_Only(), c.win81Only) << at;
        EXPECT_EQ(IsOs_WIN_10_Only(), c.win10Only) << at;
    }
}

// Nothing confirmed and the record unreadable: what Linux gives with its own source.
TEST_F(UtilsOsVersion, NothingConfirmedOrReported) {
    // Empties both the confirmed and the reported version.
    TestSource& s = Install(std::nullopt);
    // The shared expectation looks for this error as number 120 in the first log line.
    s.error = ov::platform::errc::not_supported;
    s.hasProductInfo = false;
    ovtest::LogCapture log;
    ovtest::ExpectNoWindows(log);
}

TEST_F(UtilsOsVersion, Windows9xPlatform) {
    ov::platform::WindowsVersion v = Windows(4, 10, 2222);
    v.platformId = 1;
    Install(v);
    const MYOSVERSION r = GetOsVersion();
    // Platform id 1 becomes 2 in the record, again one higher than the system's number.
    EXPECT_EQ(r.platform, 2U);
    EXPECT_EQ(Text(r.platformName), "Win9x");
    EXPECT_EQ(Text(r.versionText), "Unknown");
}

}  // namespace
