/*
 * Wraps C helpers for files, paths, hex, UTF-8, patterns, the registry and IP addresses in inline
 * functions, most of them over standard strings. Results come back by a few routes: Flag turns a
 * yes-or-no answer into bool, FillWide and FillText fill a string through a callback that gets
 * buffer, capacity and length, and numbers pass through a local that is copied out. The functions
 * keep no state of their own between calls. Some report the C status, others drop it and leave
 * only the result.
 */
#pragma once
// The utilities of ovruntime/utils.h over the C interface (see ovruntime/over_c/mode.h), wide
// text passed through as it is.
//
// The five address helpers take Boost.Asio's address types, whose inline forms need the
// complete types: they are given when <boost/asio/ip/address.hpp> can be included (a program
// that calls them builds Boost.Asio addresses, so it has Boost) and the program has not defined
// OVRT_OVER_C_NO_ASIO (say, because it includes <windows.h> without WIN32_LEAN_AND_MEAN before
// this header, which Boost.Asio's Windows sockets cannot follow). Otherwise they are absent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if !defined(OVRT_OVER_C_NO_ASIO) && __has_include(<boost/asio/ip/address.hpp>)
#include <boost/asio/ip/address.hpp>
// Defined as 1 or 0 in either case, so it is to be tested with #if: #ifdef would hold without the
// address helpers too.
#define OVRT_OVER_C_ADDRESSES 1
#else
#define OVRT_OVER_C_ADDRESSES 0
#endif

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

// A C predicate's answer: true only when it succeeded and said so.
template <class Call>
bool Flag(Call&& call) {
    // With 0 as the start, a failed call reads as a plain no, so callers cannot tell an error from
    // a negative answer.
    std::int32_t value = 0;
    return call(&value) == OV_S_OK && value != 0;
}

#if OVRT_OVER_C_ADDRESSES
// An address as the C functions take it: its bytes in network order, 4 or 16 of them.
struct AddressBytes {
    explicit AddressBytes(const boost::asio::ip::address& address) {
        if (address.is_v4()) {
            const auto b = address.to_v4().to_bytes();
            size = b.size();
            for (std::size_t i = 0; i < size; ++i) bytes[i] = b[i];
        } else {
            const auto b = address.to_v6().to_bytes();
            size = b.size();
            for (std::size_t i = 0; i < size; ++i) bytes[i] = b[i];
        }
    }
    std::uint8_t bytes[16] = {};
    std::size_t size = 0;
};

// The three public forms below differ only in the family constant they pass. The byte copies are
// locals that last through the call, as the C function gets pointers into them.
inline bool CidrMatch(std::uint32_t family, const boost::asio::ip::address& addr,
                      const boost::asio::ip::address& network, unsigned char prefixLength) {
    const AddressBytes a(addr);
    const AddressBytes n(network);
    return Flag([&](std::int32_t* r) {
        return ov_utils_cidr_match(family, a.bytes, a.size, n.bytes, n.size, prefixLength, r);
    });
}
#endif

}  // namespace ov::over_c

namespace OVRuntime::Utils {

#if OVRT_OVER_C_ADDRESSES
inline bool IsCIDRMatch(const boost::asio::ip::address& addr,
                        const boost::asio::ip::address& network,
                        const unsigned char& prefixLength) {
    return ov::over_c::CidrMatch(OV_CIDR_ANY, addr, network, prefixLength);
}
inline bool IsIPv4CIDRMatch(const boost::asio::ip::address& addr,
                            const boost::asio::ip::address& network,
                            const unsigned char& prefixLength) {
    return ov::over_c::CidrMatch(OV_CIDR_V4, addr, network, prefixLength);
}
inline bool IsIPv6CIDRMatch(const boost::asio::ip::address& addr,
                            const boost::asio::ip::address& network,
                            const unsigned char& prefixLength) {
    return ov::over_c::CidrMatch(OV_CIDR_V6, addr, network, prefixLength);
}
inline bool IsLinkLocalIPv4(const boost::asio::ip::address_v4& addr) {
    const auto bytes = addr.to_bytes();
    return ov::over_c::Flag(
        [&](std::int32_t* r) { return ov_utils_link_local_ipv4(bytes.data(), r); });
}
inline void ConvertPrefixLengthToIPv6Mask(unsigned char prefixLength,
                                          boost::asio::ip::address_v6& mask) {
    boost::asio::ip::address_v6::bytes_type bytes{};
    std::int32_t written = 0;
    // The caller's mask changes only when the C side reports both success and a written mask;
    // otherwise it keeps its earlier value, and nothing else signals that.
    if (ov_utils_ipv6_mask(prefixLength, bytes.data(), &written) == OV_S_OK && written != 0)
        mask = boost::asio::ip::address_v6(bytes, 0);
}
#endif

inline int GetFileSize(const std::wstring& path) {
    // Stays -1 when the C function stores nothing, which keeps that case apart from an empty
    // file's 0.
    std::int32_t size = -1;
    ov_utils_file_size_w(path.data(), path.size(), &size);
    return size;
}
inline OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer,
                                        unsigned int& size) {
    std::uint32_t n = size;
    const std::int32_t status = ov_utils_file_text_w(path.data(), path.size(), buffer, &n);
    // Written back on failure too, so a caller that tries again with the same buffer has to set
    // size anew.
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
    // Filled apart from path, so that a failure leaves the caller's string as it was.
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
        // Zeroed anew for each path, so a call that writes nothing adds an empty name and the
        // names stay in step with the paths. They are appended without clearing the vector: two
        // names already there and three paths make five.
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
    // The length comes from size(), so zero bytes within data are passed on as well.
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
    // Assigned whatever the status is, and 0 if the C function stored nothing.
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
    // HKEY is a pointer type on Windows, which needs reinterpret_cast; the other branch converts a
    // type that is no pointer, where static_cast is enough.
    const auto key = reinterpret_cast<std::uintptr_t>(root);
#else
    const auto key = static_cast<std::uintptr_t>(root);
#endif
    // Both locals start with the caller's values, so whatever the C function leaves alone comes
    // back unchanged when they are copied out below, on failure too.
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
