#pragma once
#include <string>
#include <vector>

#include "ovruntime/export.h"
#include "ovruntime/registry.h"
#include "ovruntime/status.h"

// The address helpers take Boost.Asio's address types by reference; a caller that builds
// addresses includes <boost/asio/ip/address.hpp> itself, and this header needs no Boost.
// Neither the development package (which only suggests libboost-dev) nor find_package(ovruntime)
// brings Boost: a program calling these helpers adds it itself.
namespace boost::asio::ip {
class address;
class address_v4;
class address_v6;
}  // namespace boost::asio::ip

#if OVRT_OVER_C
#include "ovruntime/over_c/utils.h"
#else
// Small self-contained helpers shared by the library's modules. None keeps state between calls.
// Wide strings hold this platform's wchar_t; paths are split into components at this
// platform's separator ('/' on Linux, '\\' on Windows).
namespace OVRuntime::Utils {

// Address prefixes.
OVRT_API bool IsCIDRMatch(const boost::asio::ip::address& addr,
                          const boost::asio::ip::address& network,
                          const unsigned char& prefixLength);
OVRT_API bool IsIPv4CIDRMatch(const boost::asio::ip::address& addr,
                              const boost::asio::ip::address& network,
                              const unsigned char& prefixLength);
OVRT_API bool IsIPv6CIDRMatch(const boost::asio::ip::address& addr,
                              const boost::asio::ip::address& network,
                              const unsigned char& prefixLength);
OVRT_API bool IsLinkLocalIPv4(const boost::asio::ip::address_v4& addr);
OVRT_API void ConvertPrefixLengthToIPv6Mask(unsigned char prefixLength,
                                            boost::asio::ip::address_v6& mask);

// Files and paths.
OVRT_API int GetFileSize(const std::wstring& path);
OVRT_API OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer,
                                          unsigned int& size);
OVRT_API std::wstring ConcatenatePath(const std::wstring& first, const std::wstring& second,
                                      const std::wstring& separator);
OVRT_API bool GetAllUsersAppDataPath(std::wstring& path);
OVRT_API OV_STATUSCODE GetFileNameFromPath(const wchar_t* path, wchar_t* name,
                                           unsigned int nameSize);
OVRT_API OV_STATUSCODE GetFileNamesFromPaths(const std::vector<std::wstring>& paths,
                                             std::vector<std::wstring>& names);
OVRT_API std::wstring GetProgramDataPath();
OVRT_API std::wstring GetWindowsDirectoryPath();

// Text encoding.
OVRT_API std::string EncodeToHex(const std::string& data);
OVRT_API std::wstring EncodeHexToByte(const std::wstring& hex);
OVRT_API OV_STATUSCODE WideCharToMBCS(const std::wstring& text, std::string& utf8);
OVRT_API OV_STATUSCODE WideCharToMBLength(const std::wstring& text, unsigned int& length);

// Wildcards: '*' any run, '?' one character, '\' makes the next character literal.
OVRT_API bool MatchPattern(const std::wstring& text, const std::wstring& pattern);

// System.
OVRT_API OV_STATUSCODE GetRegistryValue(HKEY root, const std::wstring& subKey,
                                        const std::wstring& valueName, unsigned char* data,
                                        unsigned int& size, unsigned int& type, bool view64);
OVRT_API bool IsProcessFromSysWOW64Dir(const std::wstring& processPath);
OVRT_API bool IsOs_Wow64();

}  // namespace OVRuntime::Utils
#endif
