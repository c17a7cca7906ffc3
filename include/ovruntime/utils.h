#pragma once
/// @file
/// General utilities: address prefixes, files and paths, text encoding, wildcards, system queries.
#include <string>
#include <vector>

#include "ovruntime/export.h"
#include "ovruntime/registry.h"
#include "ovruntime/status.h"

/// The address helpers take Boost.Asio's address types by reference; a caller that builds
/// addresses includes <boost/asio/ip/address.hpp> itself, and this header needs no Boost.
/// Neither the development package (which only suggests libboost-dev) nor find_package(ovruntime)
/// brings Boost: a program calling these helpers adds it itself. Over the C interface the
/// helpers are inline and need the complete types: there this header includes Boost.Asio's
/// address header when it is found, and leaves the five helpers out when it is not (see
/// ovruntime/over_c/utils.h).
namespace boost::asio::ip {
class address;
class address_v4;
class address_v6;
}  // namespace boost::asio::ip

#if OVRT_OVER_C
#include "ovruntime/over_c/utils.h"
#else
/// Small self-contained helpers shared by the library's modules. None keeps state between calls.
/// Wide strings hold this platform's wchar_t; paths are split into components at this
/// platform's separator ('/' on Linux, '\\' on Windows).
namespace OVRuntime::Utils {

/// Address prefixes.
OVRT_API bool IsCIDRMatch(const boost::asio::ip::address& addr,
                          const boost::asio::ip::address& network,
                          const unsigned char& prefixLength);
/// IsCIDRMatch for IPv4 addresses.
OVRT_API bool IsIPv4CIDRMatch(const boost::asio::ip::address& addr,
                              const boost::asio::ip::address& network,
                              const unsigned char& prefixLength);
/// IsCIDRMatch for IPv6 addresses.
OVRT_API bool IsIPv6CIDRMatch(const boost::asio::ip::address& addr,
                              const boost::asio::ip::address& network,
                              const unsigned char& prefixLength);
/// Whether `addr` is in 169.254.0.0/16.
OVRT_API bool IsLinkLocalIPv4(const boost::asio::ip::address_v4& addr);
/// The IPv6 network mask of `prefixLength` bits.
OVRT_API void ConvertPrefixLengthToIPv6Mask(unsigned char prefixLength,
                                            boost::asio::ip::address_v6& mask);

/// Files and paths.
OVRT_API int GetFileSize(const std::wstring& path);
/// Reads the file into `buffer`, whose capacity is `size` bytes; `size` receives the length.
OVRT_API OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer,
                                          unsigned int& size);
/// `first` and `second` joined by `separator`.
OVRT_API std::wstring ConcatenatePath(const std::wstring& first, const std::wstring& second,
                                      const std::wstring& separator);
/// The folder of data shared by all users.
OVRT_API bool GetAllUsersAppDataPath(std::wstring& path);
/// The last component of `path` into `name`, whose capacity is `nameSize` characters.
OVRT_API OV_STATUSCODE GetFileNameFromPath(const wchar_t* path, wchar_t* name,
                                           unsigned int nameSize);
/// The last component of each path, in order.
OVRT_API OV_STATUSCODE GetFileNamesFromPaths(const std::vector<std::wstring>& paths,
                                             std::vector<std::wstring>& names);
/// The system's program data folder.
OVRT_API std::wstring GetProgramDataPath();
/// The Windows folder.
OVRT_API std::wstring GetWindowsDirectoryPath();

/// Text encoding.
OVRT_API std::string EncodeToHex(const std::string& data);
/// Decodes the hex digits of `hex`.
/// The bytes written as hex digits in `hex`, one per wide character.
OVRT_API std::wstring EncodeHexToByte(const std::wstring& hex);
/// `text` in UTF-8.
OVRT_API OV_STATUSCODE WideCharToMBCS(const std::wstring& text, std::string& utf8);
/// The length in bytes of `text` in UTF-8.
OVRT_API OV_STATUSCODE WideCharToMBLength(const std::wstring& text, unsigned int& length);

/// Wildcards: '*' any run, '?' one character, '\' makes the next character literal.
OVRT_API bool MatchPattern(const std::wstring& text, const std::wstring& pattern);

/// System.
OVRT_API OV_STATUSCODE GetRegistryValue(HKEY root, const std::wstring& subKey,
                                        const std::wstring& valueName, unsigned char* data,
                                        unsigned int& size, unsigned int& type, bool view64);
/// Whether `processPath` lies in the system's 32-bit folder of a 64-bit Windows.
OVRT_API bool IsProcessFromSysWOW64Dir(const std::wstring& processPath);
/// Whether the process runs under WOW64 (a 32-bit process on 64-bit Windows).
OVRT_API bool IsOs_Wow64();

}  // namespace OVRuntime::Utils
#endif
