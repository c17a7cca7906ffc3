/*
 * Finds out which Windows version and edition is running by asking the platform's VersionSource.
 * It uses two kinds of question: Verify compares chosen fields with wanted values and answers yes
 * or no, while Reported hands back a version record. The Check and IsOs functions rest on Verify,
 * getWindowsEdition combines the reported record with the edition tables, and GetOsVersion puts
 * everything into one structure. Nothing is cached here, so each call asks the source again.
 */
#include <cstring>
#include <memory>
#include <new>
#include <tuple>

#include "ovruntime/logger.h"
#include "ovruntime/os_version.h"
#include "ovruntime/safe_string.h"
#include "platform/foundation/error.h"
#include "platform/utils/version_source.h"
#include "utils/status.h"
#include "utils/windows_edition.h"

namespace {

constexpr std::uint32_t kPlatform9x = 1;
constexpr std::uint32_t kPlatformNT = 2;
constexpr std::uint8_t kWorkstation = 1;
// Size of the buffers for the system name and the edition, closing zero included. Two texts of up
// to 47 characters, a space and the closing zero make 96, which fits the 128 characters
// getWindowsEdition insists on.
constexpr unsigned int kNameChars = 48;

// One table row: a number as ProductInfo returns it and the text shown for it.
struct Edition {
    std::uint32_t productType;
    const wchar_t* text;
};

// Used for workstations of major version 6 and up. The numbers are distinct, so the order of the
// rows does not matter.
constexpr Edition kWorkstationEditions[] = {
    {0x1, L"Ultimate"},
    {0x2, L"Home Basic"},
    {0x3, L"Home Premium"},
    {0x4, L"Enterprise"},
    {0x5, L"Home Basic N"},
    {0x6, L"Business"},
    {0xB, L"Starter"},
    {0x1A, L"Home Premium N"},
    {0x1B, L"Enterprise N"},
    {0x1C, L"Ultimate N"},
    {0x2F, L"Starter N"},
    {0x30, L"Professional"},
    {0x31, L"Professional N"},
    {0x42, L"Starter E"},
    {0x43, L"Home Basic E"},
    {0x44, L"Home Premium E"},
    {0x45, L"Professional E"},
    {0x46, L"Enterprise E"},
    {0x47, L"Ultimate E"},
    {0x48, L"Enterprise Evaluation"},
    {0x54, L"Enterprise N Evaluation"},
    {0x62, L"Home N"},
    {0x63, L"Home China"},
    {0x64, L"Home Single Language"},
    {0x65, L"Home"},
    {0x67, L"Professional with Media Center"},
    {0x68, L"Mobile"},
    {0x7D, L"Enterprise 2015 LTSB"},
    {0x7E, L"Enterprise 2015 LTSB N"},
    {0x81, L"Enterprise 2015 LTSB Evaluation"},
    {0x82, L"Enterprise 2015 LTSB N Evaluation"},
    {0x85, L"Mobile Enterprise"},
    {0xABCDABCD, L"Unlicensed"},
};

// Used for servers of major version 6 and up. No number occurs in both tables, so looking one up
// in the wrong table gives "Unknown" and not a wrong edition.
constexpr Edition kServerEditions[] = {
    {0x7, L"Standard"},
    {0x8, L"Datacenter (full installation)"},
    {0x9, L"Small Business Server"},
    {0xA, L"Enterprise (full installation)"},
    {0xC, L"Datacenter (core installation)"},
    {0xD, L"Standard (core installation)"},
    {0xE, L"Enterprise (core installation)"},
    {0xF, L"Enterprise for Itanium-based Systems"},
    {0x11, L"Web Server (full installation)"},
    {0x12, L"HPC Edition"},
    {0x13, L"Storage Server 2008 R2 Essentials"},
    {0x14, L"Storage Server Express"},
    {0x15, L"Storage Server Standard"},
    {0x16, L"Storage Server Workgroup"},
    {0x17, L"Storage Server Enterprise"},
    {0x18, L"For Essential Server Solutions"},
    {0x19, L"Small Business Server Premium"},
    {0x1D, L"Web Server (core installation)"},
    {0x1E, L"Essential Business Server Management Server"},
    {0x1F, L"Essential Business Server Security Server"},
    {0x20, L"Essential Business Server Messaging Server"},
    {0x21, L"Foundation"},
    {0x22, L"Home Server 2011"},
    {0x23, L"Without Hyper-V for Windows Essential Server Solutions"},
    {0x24, L"Standard without Hyper-V"},
    {0x25, L"Datacenter without Hyper-V (full installation)"},
    {0x26, L"Enterprise without Hyper-V (full installation)"},
    {0x27, L"Datacenter without Hyper-V (core installation)"},
    {0x28, L"Standard without Hyper-V (core installation)"},
    {0x29, L"Enterprise without Hyper-V (core installation)"},
    {0x2A, L"Microsoft Hyper-V Server"},
    {0x2B, L"Storage Server Express (core installation)"},
    {0x2C, L"Storage Server Standard (core installation)"},
    {0x2D, L"Storage Server Workgroup (core installation)"},
    {0x2E, L"Storage Server Enterprise (core installation)"},
    {0x32, L"Small Business Server 2011 Essentials"},
    {0x33, L"For SB Solutions"},
    {0x34, L"Standard Solutions Premium"},
    {0x35, L"Standard Solutions Premium (core installation)"},
    {0x36, L"For SB Solutions EM"},
    {0x37, L"For SB Solutions EM"},
    {0x38, L"MultiPoint Server"},
    {0x3B, L"Essential Server Solution Management"},
    {0x3C, L"Essential Server Solution Additional"},
    {0x3D, L"Essential Server Solution Management SVC"},
    {0x3E, L"Essential Server Solution Additional SVC"},
    {0x3F, L"Small Business Server Premium (core installation)"},
    {0x40, L"Server Hyper Core V"},
    {0x4C, L"MultiPoint Server Standard (full installation)"},
    {0x4D, L"MultiPoint Server Premium (full installation)"},
    {0x50, L"Datacenter (evaluation installation)"},
    {0x5F, L"Storage Server Workgroup (evaluation installation)"},
    {0x60, L"Storage Server Standard (evaluation installation)"},
};

// The array size is deduced, so a row added to a table is searched without a count to update. A
// number that is not listed gives "Unknown", and the result is not null.
template <std::size_t N>
const wchar_t* LookUp(const Edition (&table)[N], std::uint32_t productType) {
    for (const Edition& e : table)
        if (e.productType == productType) return e.text;
    return L"Unknown";
}

// The bits in fields choose which members of wanted take part in the comparison, so a caller has
// to set each member it names there.
bool Verify(std::uint32_t fields, const ov::platform::WindowsVersion& wanted,
            ov::platform::VersionCondition condition = ov::platform::VersionCondition::Equal) {
    return ov::platform::CurrentVersionSource()->Verify(fields, wanted, condition);
}

// The "or later" test: (major, minor, service pack) compared as one ordered triple.
bool IsVersionOrGreater(std::uint32_t major, std::uint32_t minor) {
    ov::platform::WindowsVersion wanted;
    wanted.major = major;
    wanted.minor = minor;
    wanted.servicePackMajor = 0;
    // Because the fields form one ordered triple, version 10.0 passes a test for 6.3 although its
    // minor number 0 is below 3.
    return Verify(ov::platform::kVersionMajor | ov::platform::kVersionMinor |
                      ov::platform::kVersionServicePackMajor,
                  wanted, ov::platform::VersionCondition::GreaterOrEqual);
}

// True unless the check confirms a workstation, so also true where no check succeeds.
bool IsWindowsServer() {
    ov::platform::WindowsVersion wanted;
    wanted.productType = kWorkstation;
    return !Verify(ov::platform::kVersionProductType, wanted);
}

// The version number alone does not tell a client from a server: 6.1 is both Windows 7 and Windows
// Server 2008 R2. When the workstation check can't be confirmed, the answer is false.
bool IsExactly(unsigned char major, unsigned char minor) {
    return CheckOsVersion(major, minor) && !IsWindowsServer();
}

// Names the system from the reported record. "Unknown" covers other platforms and majors besides 6
// and 10, while a major of 6 with a minor above 3 gives an empty text.
const wchar_t* OsName(const ov::platform::WindowsVersion& v) {
    if (v.platformId != kPlatformNT) return L"Unknown";
    const bool ws = v.productType == kWorkstation;
    if (v.major == 6) {
        switch (v.minor) {
            case 0:
                return ws ? L"Windows Vista" : L"Windows Server 2008";
            case 1:
                return ws ? L"Windows 7" : L"Windows Server 2008 R2";
            case 2:
                return ws ? L"Windows 8" : L"Windows Server 2012";
            case 3:
                return ws ? L"Windows 8.1" : L"Windows Server 2012 R2";
            default:
                return L"";
        }
    }
    // Neither the minor nor the build number is looked at, so each release that reports major 10
    // gets one of these two names.
    if (v.major == 10) return ws ? L"Windows 10" : L"Windows Server 2016";
    return L"Unknown";
}

}  // namespace

// Each check asks about its own fields only; the others of `wanted` are not compared.
bool CheckMajorVersion(unsigned long major) {
    ov::platform::WindowsVersion wanted;
    wanted.major = static_cast<std::uint32_t>(major);
    return Verify(ov::platform::kVersionMajor, wanted);
}

bool CheckMinorVersion(unsigned long minor) {
    ov::platform::WindowsVersion wanted;
    wanted.minor = static_cast<std::uint32_t>(minor);
    return Verify(ov::platform::kVersionMinor, wanted);
}

bool CheckPlatformId(unsigned long platformId) {
    ov::platform::WindowsVersion wanted;
    wanted.platformId = static_cast<std::uint32_t>(platformId);
    return Verify(ov::platform::kVersionPlatformId, wanted);
}

bool CheckOsVersion(unsigned char major, unsigned char minor) {
    ov::platform::WindowsVersion wanted;
    wanted.major = major;
    wanted.minor = minor;
    return Verify(ov::platform::kVersionMajor | ov::platform::kVersionMinor, wanted);
}

bool IsOs_UNKNOWN() {
    // 0 is what GetOsVersion leaves when neither platform check succeeds. The call assembles the
    // full record, edition text included, for this one field.
    return GetOsVersion().platform == 0;
}

// The checks without _Only are lower bounds: on version 10.0 all five are true. They hold on
// servers as well, since the product type is not part of the question.
bool IsOs_WIN_VISTA() {
    return IsVersionOrGreater(6, 0);
}
bool IsOs_WIN_7() {
    return IsVersionOrGreater(6, 1);
}
bool IsOs_WIN_8() {
    return IsVersionOrGreater(6, 2);
}
bool IsOs_WIN_8Point10() {
    return IsVersionOrGreater(6, 3);
}
bool IsOs_WIN_10() {
    return IsVersionOrGreater(10, 0);
}

// The _Only checks compare major and minor for equality and want a workstation, so on one system
// at most one of them is true.
bool IsOs_WIN_VISTA_Only() {
    return IsExactly(6, 0);
}
bool IsOs_WIN_7_Only() {
    return IsExactly(6, 1);
}
bool IsOs_WIN_8_Only() {
    return IsExactly(6, 2);
}
bool IsOs_WIN_8Point10_Only() {
    return IsExactly(6, 3);
}
bool IsOs_WIN_10_Only() {
    return IsExactly(10, 0);
}

// Writes the system name and edition, such as "Windows 10 Professional", to buffer. size counts
// characters, not bytes, and is not changed on success.
OV_STATUSCODE ov::utils::getWindowsEdition(wchar_t* buffer, unsigned int* size) {
    if (size == nullptr) return OV_E_INVALID_PARAMETER;
    // Tested before the buffer, so a caller may pass null with size 0 to ask for the length. The
    // answer is a fixed 128 and not the length of the actual text.
    if (*size < 128) {
        *size = 128;
        return OV_E_BUFFER_TOO_SMALL;
    }
    if (buffer == nullptr) return OV_E_INVALID_PARAMETER;
    const std::shared_ptr<const ov::platform::VersionSource> source =
        ov::platform::CurrentVersionSource();
    std::error_code error;
    const std::optional<ov::platform::WindowsVersion> reported = source->Reported(error);
    if (!reported) {
        OV_LOG(LOG_LEVEL_ERROR, "getWindowsEdition", "GetVersionEx call failed with error: %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return ov::utils::FailureStatus(error);
    }
    wchar_t name[kNameChars] = {};
    safe_strlcpyW(name, OsName(*reported), kNameChars);
    // Without product information the call still succeeds and gives, for example, "Windows 7
    // Unknown".
    if (!source->HasProductInfo()) {
        safe_snprintfW(buffer, *size, L"%ls Unknown", name);
        return OV_S_OK;
    }
    const std::uint32_t productType = source->ProductInfo(
        reported->major, reported->minor, reported->servicePackMajor, reported->servicePackMinor);
    const wchar_t* edition;
    // Asks the source through Verify, while OsName above went by the product type in the reported
    // record. The choice of table and the choice of name therefore rest on separate answers.
    if (IsWindowsServer()) {
        // The tables serve major 6 and up. Older servers get an empty edition, older workstations
        // "Unknown".
        edition = reported->major <= 5 ? L"" : LookUp(kServerEditions, productType);
    } else if (reported->platformId != kPlatformNT || reported->major <= 5) {
        edition = L"Unknown";
    } else {
        edition = LookUp(kWorkstationEditions, productType);
    }
    wchar_t editionText[kNameChars] = {};
    safe_strlcpyW(editionText, edition, kNameChars);
    safe_snprintfW(buffer, *size, L"%ls %ls", name, editionText);
    return OV_S_OK;
}

// Fills the record step by step. A step that fails leaves its fields at zero, empty or "Unknown",
// and the function returns the record without a status, so callers have to judge by its contents.
MYOSVERSION GetOsVersion() {
    MYOSVERSION v;
    // Gives each field its failure value in advance; the early returns below rely on it.
    std::memset(&v, 0, sizeof v);
    // The version is found by trial, not read from the record: first major 6 and 10, then minor 0
    // to 10. For 6.3 the major matches in the first round and the minor in the fourth. Any other
    // major leaves 0, which the steps below take as not detected.
    for (const unsigned long major : {6UL, 10UL}) {
        if (CheckMajorVersion(major)) {
            v.majorVersion = static_cast<std::uint32_t>(major);
            break;
        }
    }
    if (v.majorVersion != 0) {
        for (unsigned long minor = 0; minor <= 10; ++minor) {
            if (CheckMinorVersion(minor)) {
                v.minorVersion = static_cast<std::uint32_t>(minor);
                break;
            }
        }
    }
    // The build number belongs to a detected release: without a major version the record
    // stays all zero, whatever the record reading call says.
    std::error_code ignored;
    if (v.majorVersion != 0) {
        // If the record can't be read, the build number stays 0 and the version text becomes, for
        // example, "10.0.0".
        if (const auto reported = ov::platform::CurrentVersionSource()->Reported(ignored))
            v.buildNumber = reported->build;
    }
    if (v.majorVersion != 0)
        safe_snprintfW(v.versionText, 256, L"%u.%u.%u", v.majorVersion, v.minorVersion,
                       v.buildNumber);
    else
        safe_strlcpyW(v.versionText, L"Unknown", 256);
    // The stored platform is one above the id that was checked: id 1 gives 2 and id 2 gives 3. If
    // neither matches it stays 0, the value IsOs_UNKNOWN tests for.
    if (CheckPlatformId(kPlatform9x)) {
        v.platform = 2;
        safe_strlcpyW(v.platformName, L"Win9x", 64);
    } else if (CheckPlatformId(kPlatformNT)) {
        v.platform = 3;
        safe_strlcpyW(v.platformName, L"WinNT", 64);
    } else {
        safe_strlcpyW(v.platformName, L"Unknown", 64);
    }
    unsigned int size = 0;
    // OV_E_BUFFER_TOO_SMALL is the expected answer here, as it is the one that comes with the
    // length.
    if (ov::utils::getWindowsEdition(nullptr, &size) != OV_E_BUFFER_TOO_SMALL || size == 0) {
        OV_LOG(LOG_LEVEL_INFO, "GetOsVersion",
               "getWindowsEdition(): Could not get OS Edition length");
        // Returns with an empty edition text, as does the failed allocation below; a failure of
        // the second call writes "Unknown" instead.
        return v;
    }
    std::unique_ptr<wchar_t[]> edition(new (std::nothrow) wchar_t[size]());
    if (!edition) {
        OV_LOG(LOG_LEVEL_ERROR, "GetOsVersion", "Memory Allocation failed");
        return v;
    }
    if (ov::utils::getWindowsEdition(edition.get(), &size) != OV_S_OK) {
        OV_LOG(LOG_LEVEL_INFO, "GetOsVersion", "GetOsVersion(): Could not get OS Edition");
        safe_strlcpyW(v.editionText, L"Unknown", 128);
    } else {
        // The field is given the same 128 characters that getWindowsEdition asks for, so the text
        // fits uncut.
        safe_strlcpyW(v.editionText, edition.get(), 128);
    }
    return v;
}
