#pragma once
// The utilities of ovruntime/utils.h over the C interface (see ovruntime/over_c/mode.h), wide
// text passed through as it is. The address helpers, which take Boost.Asio's types, have no
// form here yet.
#include <string>
#include <vector>

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

// Runs `fill(buf, cap, &len)`, a C function's wide text result, into a buffer that grows to
// the size the library reports.
template <class Fill>
std::int32_t FillWide(std::wstring& out, Fill&& fill) {
    std::vector<wchar_t> buf(260);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t len = 0;
        const std::int32_t status = fill(buf.data(), buf.size(), &len);
        if (status != OV_E_BUFFER_TOO_SMALL) {
            if (status == OV_S_OK) out.assign(buf.data(), len);
            return status;
        }
        buf.resize(len + 1);
    }
    return OV_E_FAIL;
}

// A C predicate's answer: true only when it succeeded and said so.
template <class Call>
bool Flag(Call&& call) {
    std::int32_t value = 0;
    return call(&value) == OV_S_OK && value != 0;
}

}  // namespace ov::over_c

namespace OVRuntime::Utils {

inline int GetFileSize(const std::wstring& path) {
    std::int32_t size = -1;
    ov_utils_file_size_w(path.data(), path.size(), &size);
    return size;
}
inline OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer,
                                        unsigned int& size) {
    std::uint32_t n = size;
    const std::int32_t status = ov_utils_file_text_w(path.data(), path.size(), buffer, &n);
    size = n;
    return ov::over_c::Status(status);
}
inline std::wstring ConcatenatePath(const std::wstring& first, const std::wstring& second,
                                    const std::wstring& separator) {
    std::wstring out;
    ov::over_c::FillWide(out, [&](wchar_t* buf, std::size_t cap, std::size_t* len) {
        return ov_utils_concat_path_w(first.data(), first.size(), second.data(), second.size(),
                                      separator.data(), separator.size(), buf, cap, len);
    });
    return out;
}
inline bool GetAllUsersAppDataPath(std::wstring& path) {
    std::wstring out;
    if (ov::over_c::FillWide(out, &ov_utils_common_app_data_w) != OV_S_OK) return false;
    path = out;
    return true;
}
inline OV_STATUSCODE GetFileNameFromPath(const wchar_t* path, wchar_t* name,
                                         unsigned int nameSize) {
    return ov::over_c::Status(ov_utils_file_name_w(path, name, nameSize));
}
inline OV_STATUSCODE GetFileNamesFromPaths(const std::vector<std::wstring>& paths,
                                           std::vector<std::wstring>& names) {
    // Each name cut at 259 characters, as the exported function cuts it.
    for (const std::wstring& p : paths) {
        wchar_t name[260] = {};
        ov_utils_file_name_w(p.c_str(), name, 260);
        names.emplace_back(name);
    }
    return OV_S_OK;
}
inline std::wstring GetProgramDataPath() {
    std::wstring out;
    ov::over_c::FillWide(out, &ov_utils_program_data_w);
    return out;
}
inline std::wstring GetWindowsDirectoryPath() {
    std::wstring out;
    ov::over_c::FillWide(out, &ov_utils_windows_dir_w);
    return out;
}

inline std::string EncodeToHex(const std::string& data) {
    std::string out;
    ov::over_c::FillText(out, [&](char* buf, std::size_t cap, std::size_t* len) {
        return ov_utils_hex_encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                   buf, cap, len);
    });
    return out;
}
inline std::wstring EncodeHexToByte(const std::wstring& hex) {
    std::wstring out;
    ov::over_c::FillWide(out, [&](wchar_t* buf, std::size_t cap, std::size_t* len) {
        return ov_utils_hex_decode_w(hex.data(), hex.size(), buf, cap, len);
    });
    return out;
}
inline OV_STATUSCODE WideCharToMBCS(const std::wstring& text, std::string& utf8) {
    return ov::over_c::Status(
        ov::over_c::FillText(utf8, [&](char* buf, std::size_t cap, std::size_t* len) {
            return ov_utils_to_utf8_w(text.data(), text.size(), buf, cap, len);
        }));
}
inline OV_STATUSCODE WideCharToMBLength(const std::wstring& text, unsigned int& length) {
    std::uint32_t n = 0;
    const std::int32_t status = ov_utils_utf8_length_w(text.data(), text.size(), &n);
    length = n;
    return ov::over_c::Status(status);
}
inline bool MatchPattern(const std::wstring& text, const std::wstring& pattern) {
    return ov::over_c::Flag([&](std::int32_t* r) {
        return ov_utils_match_w(text.data(), text.size(), pattern.data(), pattern.size(), r);
    });
}

inline OV_STATUSCODE GetRegistryValue(HKEY root, const std::wstring& subKey,
                                      const std::wstring& valueName, unsigned char* data,
                                      unsigned int& size, unsigned int& type, bool view64) {
#ifdef _WIN32
    const auto key = reinterpret_cast<std::uintptr_t>(root);
#else
    const auto key = static_cast<std::uintptr_t>(root);
#endif
    std::uint32_t n = size;
    std::uint32_t t = type;
    const std::int32_t status =
        ov_registry_value_w(key, subKey.data(), subKey.size(), valueName.data(), valueName.size(),
                            data, &n, &t, view64 ? 1 : 0);
    size = n;
    type = t;
    return ov::over_c::Status(status);
}
inline bool IsProcessFromSysWOW64Dir(const std::wstring& processPath) {
    return ov::over_c::Flag([&](std::int32_t* r) {
        return ov_utils_sys_wow64_process_w(processPath.data(), processPath.size(), r);
    });
}
inline bool IsOs_Wow64() {
    return ov::over_c::Flag([](std::int32_t* r) { return ov_utils_os_wow64(r); });
}

}  // namespace OVRuntime::Utils
