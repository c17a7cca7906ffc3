#include <cstring>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/os_version.h"

namespace {

// The fields hold four bytes per wide character, which every UTF-8 text of them fits.
template <std::size_t N, std::size_t W>
void CopyField(char (&to)[N], const wchar_t (&from)[W]) {
    static_assert(N >= 4 * W);
    // The scan is bounded by W, so a field filled to its end without a terminator is still read
    // correctly.
    std::size_t wideLen = 0;
    while (wideLen < W && from[wideLen] != L'\0') ++wideLen;
    const std::string text = ov::foundation::WideToUtf8(std::wstring_view(from, wideLen));
    // One byte is kept for the terminator: with N = 256, a text of 256 bytes is copied as 255.
    const std::size_t n = text.size() < N ? text.size() : N - 1;
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_os_version(ov_os_version_info* info) {
    if (info == nullptr || info->struct_size < sizeof(ov_os_version_info))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const MYOSVERSION v = GetOsVersion();
        // This version's fields only; a larger struct of a later header keeps the rest.
        ov_os_version_info out{};
        out.struct_size = info->struct_size;
        out.platform = v.platform;
        out.major_version = v.majorVersion;
        out.minor_version = v.minorVersion;
        out.build_number = v.buildNumber;
        CopyField(out.platform_name, v.platformName);
        CopyField(out.version_text, v.versionText);
        CopyField(out.edition_text, v.editionText);
        *info = out;
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

}  // extern "C"

namespace {

bool Release(std::int32_t predicate, bool& holds) {
    using Check = bool (*)();
    struct Entry {
        std::int32_t predicate;
        Check check;
    };
    static constexpr Entry kReleases[] = {
        {OV_OS_UNKNOWN, IsOs_UNKNOWN},
        {OV_OS_VISTA, IsOs_WIN_VISTA},
        {OV_OS_WIN7, IsOs_WIN_7},
        {OV_OS_WIN8, IsOs_WIN_8},
        {OV_OS_WIN8_1, IsOs_WIN_8Point10},
        {OV_OS_WIN10, IsOs_WIN_10},
        {OV_OS_VISTA_ONLY, IsOs_WIN_VISTA_Only},
        {OV_OS_WIN7_ONLY, IsOs_WIN_7_Only},
        {OV_OS_WIN8_ONLY, IsOs_WIN_8_Only},
        {OV_OS_WIN8_1_ONLY, IsOs_WIN_8Point10_Only},
        {OV_OS_WIN10_ONLY, IsOs_WIN_10_Only},
    };
    for (const Entry& e : kReleases) {
        if (e.predicate != predicate) continue;
        holds = e.check();
        return true;
    }
    return false;
}

}  // namespace

extern "C" std::int32_t OV_CALL ov_os_check(std::int32_t predicate, std::uint64_t first,
                                            std::uint64_t second, std::int32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        bool holds = false;
        switch (predicate) {
            case OV_OS_CHECK_MAJOR:
            case OV_OS_CHECK_MINOR:
            case OV_OS_CHECK_PLATFORM:
                // The C++ checks compare 32 bits of their unsigned long, as this does.
                holds = predicate == OV_OS_CHECK_MAJOR   ? CheckMajorVersion(first & 0xFFFFFFFFU)
                        : predicate == OV_OS_CHECK_MINOR ? CheckMinorVersion(first & 0xFFFFFFFFU)
                                                         : CheckPlatformId(first & 0xFFFFFFFFU);
                break;
            case OV_OS_CHECK_VERSION:
                if (first > 255 || second > 255)
                    return static_cast<std::int32_t>(OV_E_INVALID_PARAMETER);
                holds = CheckOsVersion(static_cast<unsigned char>(first),
                                       static_cast<unsigned char>(second));
                break;
            default:
                if (!Release(predicate, holds))
                    return static_cast<std::int32_t>(OV_E_INVALID_PARAMETER);
        }
        *result = holds ? 1 : 0;
        return static_cast<std::int32_t>(OV_S_OK);
    });
}
