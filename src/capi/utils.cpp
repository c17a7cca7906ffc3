#include <cstring>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/utils.h"

namespace {

using namespace OVRuntime::Utils;

// A wide argument with its length; null only with length 0.
bool Wide(const wchar_t* text, std::size_t len, std::wstring& out) {
    if (text == nullptr && len != 0) return false;
    out.assign(text != nullptr ? text : L"", len);
    return true;
}

// A wide text result under the header's rule, counted in wchar_t.
std::int32_t CopyWide(const std::wstring& text, wchar_t* buf, std::size_t cap, std::size_t* len) {
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    *len = text.size();
    if (cap < text.size() + 1) return OV_E_BUFFER_TOO_SMALL;
    std::memcpy(buf, text.data(), text.size() * sizeof(wchar_t));
    buf[text.size()] = L'\0';
    return OV_S_OK;
}

// An address of either family from its bytes in network order.
bool Address(const std::uint8_t* bytes, std::size_t len, boost::asio::ip::address& out) {
    namespace ip = boost::asio::ip;
    if (bytes == nullptr) return false;
    if (len == 4) {
        ip::address_v4::bytes_type b{};
        std::memcpy(b.data(), bytes, b.size());
        out = ip::address_v4(b);
        return true;
    }
    if (len == 16) {
        ip::address_v6::bytes_type b{};
        std::memcpy(b.data(), bytes, b.size());
        out = ip::address_v6(b);
        return true;
    }
    return false;
}

std::int32_t Flag(bool value, std::int32_t* result) {
    *result = value ? 1 : 0;
    return OV_S_OK;
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_utils_file_size_w(const wchar_t* path, std::size_t path_len,
                                          std::int32_t* size) {
    std::wstring p;
    if (size == nullptr || !Wide(path, path_len, p)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        *size = GetFileSize(p);
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_utils_file_text_w(const wchar_t* path, std::size_t path_len, char* buf,
                                          std::uint32_t* size) {
    std::wstring p;
    if (size == nullptr || !Wide(path, path_len, p)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        unsigned int n = *size;
        const OV_STATUSCODE status = GetFileTextContent(p, buf, n);
        *size = n;
        return static_cast<std::int32_t>(status);
    });
}

std::int32_t OV_CALL ov_utils_concat_path_w(const wchar_t* first, std::size_t first_len,
                                            const wchar_t* second, std::size_t second_len,
                                            const wchar_t* separator, std::size_t separator_len,
                                            wchar_t* buf, std::size_t cap, std::size_t* len) {
    std::wstring a, b, s;
    if (!Wide(first, first_len, a) || !Wide(second, second_len, b) ||
        !Wide(separator, separator_len, s))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return CopyWide(ConcatenatePath(a, b, s), buf, cap, len); });
}

std::int32_t OV_CALL ov_utils_common_app_data_w(wchar_t* buf, std::size_t cap, std::size_t* len) {
    return ov::capi::Guarded([&] {
        std::wstring path;
        if (!GetAllUsersAppDataPath(path)) return static_cast<std::int32_t>(OV_E_NOT_FOUND);
        return CopyWide(path, buf, cap, len);
    });
}

std::int32_t OV_CALL ov_utils_program_data_w(wchar_t* buf, std::size_t cap, std::size_t* len) {
    return ov::capi::Guarded([&] { return CopyWide(GetProgramDataPath(), buf, cap, len); });
}

std::int32_t OV_CALL ov_utils_windows_dir_w(wchar_t* buf, std::size_t cap, std::size_t* len) {
    return ov::capi::Guarded([&] { return CopyWide(GetWindowsDirectoryPath(), buf, cap, len); });
}

std::int32_t OV_CALL ov_utils_file_name_w(const wchar_t* path, wchar_t* name,
                                          std::uint32_t name_size) {
    return ov::capi::Guarded([&] { return GetFileNameFromPath(path, name, name_size); });
}

std::int32_t OV_CALL ov_utils_sys_wow64_process_w(const wchar_t* path, std::size_t path_len,
                                                  std::int32_t* result) {
    std::wstring p;
    if (result == nullptr || !Wide(path, path_len, p)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Flag(IsProcessFromSysWOW64Dir(p), result); });
}

std::int32_t OV_CALL ov_utils_os_wow64(std::int32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Flag(IsOs_Wow64(), result); });
}

std::int32_t OV_CALL ov_utils_hex_encode(const std::uint8_t* data, std::size_t len, char* buf,
                                         std::size_t cap, std::size_t* out_len) {
    if (data == nullptr && len != 0) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        std::string bytes;
        if (data != nullptr) bytes.assign(reinterpret_cast<const char*>(data), len);
        return ov::capi::CopyText(EncodeToHex(bytes), buf, cap, out_len);
    });
}

std::int32_t OV_CALL ov_utils_hex_decode_w(const wchar_t* hex, std::size_t len, wchar_t* buf,
                                           std::size_t cap, std::size_t* out_len) {
    std::wstring h;
    if (!Wide(hex, len, h)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return CopyWide(EncodeHexToByte(h), buf, cap, out_len); });
}

std::int32_t OV_CALL ov_utils_to_utf8_w(const wchar_t* text, std::size_t len, char* buf,
                                        std::size_t cap, std::size_t* out_len) {
    std::wstring t;
    if (!Wide(text, len, t)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        std::string utf8;
        const OV_STATUSCODE status = WideCharToMBCS(t, utf8);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        return ov::capi::CopyText(utf8, buf, cap, out_len);
    });
}

std::int32_t OV_CALL ov_utils_utf8_length_w(const wchar_t* text, std::size_t len,
                                            std::uint32_t* length) {
    std::wstring t;
    if (length == nullptr || !Wide(text, len, t)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        unsigned int n = 0;
        const OV_STATUSCODE status = WideCharToMBLength(t, n);
        *length = n;
        return static_cast<std::int32_t>(status);
    });
}

std::int32_t OV_CALL ov_utils_match_w(const wchar_t* text, std::size_t text_len,
                                      const wchar_t* pattern, std::size_t pattern_len,
                                      std::int32_t* result) {
    std::wstring t, p;
    if (result == nullptr || !Wide(text, text_len, t) || !Wide(pattern, pattern_len, p))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Flag(MatchPattern(t, p), result); });
}

std::int32_t OV_CALL ov_utils_from_utf8_w(const char* text, std::size_t len, wchar_t* buf,
                                          std::size_t cap, std::size_t* out_len) {
    if (text == nullptr && len != 0) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const std::string_view utf8 = text != nullptr ? std::string_view(text, len) : "";
        return CopyWide(ov::foundation::Utf8ToWide(utf8), buf, cap, out_len);
    });
}

std::int32_t OV_CALL ov_utils_cidr_match(std::uint32_t family, const std::uint8_t* addr,
                                         std::size_t addr_len, const std::uint8_t* network,
                                         std::size_t network_len, std::uint8_t prefix,
                                         std::int32_t* result) {
    boost::asio::ip::address a, n;
    if (result == nullptr || !Address(addr, addr_len, a) || !Address(network, network_len, n))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        switch (family) {
            case OV_CIDR_ANY:
                return Flag(IsCIDRMatch(a, n, prefix), result);
            case OV_CIDR_V4:
                return Flag(IsIPv4CIDRMatch(a, n, prefix), result);
            case OV_CIDR_V6:
                return Flag(IsIPv6CIDRMatch(a, n, prefix), result);
            default:
                return static_cast<std::int32_t>(OV_E_INVALID_PARAMETER);
        }
    });
}

std::int32_t OV_CALL ov_utils_link_local_ipv4(const std::uint8_t* addr, std::int32_t* result) {
    boost::asio::ip::address a;
    if (result == nullptr || !Address(addr, 4, a)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Flag(IsLinkLocalIPv4(a.to_v4()), result); });
}

std::int32_t OV_CALL ov_utils_ipv6_mask(std::uint8_t prefix, std::uint8_t* mask,
                                        std::int32_t* written) {
    if (mask == nullptr || written == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        // A sentinel scope tells whether the call wrote the mask, which always has scope 0.
        boost::asio::ip::address_v6 out({}, 1);
        ConvertPrefixLengthToIPv6Mask(prefix, out);
        *written = out.scope_id() == 0 ? 1 : 0;
        if (*written != 0) {
            const auto bytes = out.to_bytes();
            std::memcpy(mask, bytes.data(), bytes.size());
        }
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_registry_value_w(std::uintptr_t root, const wchar_t* sub_key,
                                         std::size_t sub_key_len, const wchar_t* value_name,
                                         std::size_t value_name_len, std::uint8_t* data,
                                         std::uint32_t* size, std::uint32_t* type,
                                         std::int32_t view64) {
    std::wstring key, name;
    if (size == nullptr || type == nullptr || !Wide(sub_key, sub_key_len, key) ||
        !Wide(value_name, value_name_len, name))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
#ifdef _WIN32
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the predefined keys are numbers
        const HKEY hkey = reinterpret_cast<HKEY>(root);
#else
        const auto hkey = static_cast<HKEY>(root);
#endif
        unsigned int n = *size;
        unsigned int t = *type;
        const OV_STATUSCODE status = GetRegistryValue(hkey, key, name, data, n, t, view64 != 0);
        *size = n;
        *type = t;
        return static_cast<std::int32_t>(status);
    });
}

}  // extern "C"
