#include <cstring>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/os_version.h"

namespace {

// The fields hold four bytes per wide character, which every UTF-8 text of them fits.
template <std::size_t N, std::size_t W>
void CopyField(char (&to)[N], const wchar_t (&from)[W]) {
    static_assert(N >= 4 * W);
    std::size_t wideLen = 0;
    while (wideLen < W && from[wideLen] != L'\0') ++wideLen;
    const std::string text = ov::foundation::WideToUtf8(std::wstring_view(from, wideLen));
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
