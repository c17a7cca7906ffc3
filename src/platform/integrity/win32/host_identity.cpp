/*
 * Answers host name, account SID and bitness questions from the Win32 API, with failures given as
 * system error codes. Where a result's size is not known beforehand, the call is repeated with the
 * size the system reported.
 */
#include <windows.h>

#include <vector>

#include "platform/integrity/host_identity.h"

namespace ov::platform {
namespace {

constexpr DWORD kNetbiosCapacity = MAX_COMPUTERNAME_LENGTH + 1;
constexpr DWORD kFirstDomainCapacity = 32;

std::error_code LastError(DWORD value) {
    return {static_cast<int>(value), std::system_category()};
}

}  // namespace

bool NetbiosComputerName(std::wstring& name, std::error_code& error) {
    wchar_t buffer[kNetbiosCapacity] = {};
    DWORD n = kNetbiosCapacity;
    if (::GetComputerNameExW(ComputerNameNetBIOS, buffer, &n) == 0) {
        error = LastError(::GetLastError());
        return false;
    }
    // On success n no longer counts the terminating null.
    name.assign(buffer, n);
    return true;
}

bool FullyQualifiedHostName(std::wstring& name, std::error_code& error) {
    // The name can change between the size query and the read: ask again while it grows.
    DWORD n = 0;
    std::vector<wchar_t> buffer;
    // The first pass has no buffer and only learns the size. If that is 20 with the terminator,
    // the second pass reads into 20 characters and returns with n at 19.
    for (;;) {
        if (::GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified,
                                 buffer.empty() ? nullptr : buffer.data(), &n) != 0) {
            name.assign(buffer.empty() ? L"" : buffer.data(), n);
            return true;
        }
        const DWORD e = ::GetLastError();
        // Asking again helps only if the system wants more than it was given; otherwise the loop
        // could run forever.
        if (e != ERROR_MORE_DATA || n <= buffer.size()) {
            error = LastError(e);
            return false;
        }
        buffer.assign(n, L'\0');
    }
}

bool MachineAccountSid(const std::wstring& accountName, unsigned char* sid, unsigned int& sidSize,
                       std::error_code& error) {
    std::vector<wchar_t> domain(kFirstDomainCapacity, L'\0');
    for (;;) {
        // Both sizes are set anew on each pass, because the call overwrites them.
        DWORD cbSid = sid == nullptr ? 0 : sidSize;
        auto cchDomain = static_cast<DWORD>(domain.size());
        SID_NAME_USE use = SidTypeUnknown;
        if (::LookupAccountNameW(nullptr, accountName.c_str(), sid, &cbSid, domain.data(),
                                 &cchDomain, &use) != 0)
            return true;
        const DWORD e = ::GetLastError();
        // A short SID buffer is the caller's to enlarge, so it is reported with the needed size;
        // the domain name is local and is grown here.
        if (e == ERROR_INSUFFICIENT_BUFFER && (sid == nullptr || cbSid > sidSize)) {
            sidSize = cbSid;
            error = LastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        // Only the domain name did not fit: the caller's SID buffer is kept as it is.
        if (e == ERROR_INSUFFICIENT_BUFFER && cchDomain > domain.size()) {
            domain.assign(cchDomain, L'\0');
            continue;
        }
        error = LastError(e);
        return false;
    }
}

bool IsValidSid(const unsigned char* sid, std::size_t size) {
    // The header (revision, count, authority) must be there before the system reads it.
    if (sid == nullptr || size < 8) return false;
    auto* p = const_cast<unsigned char*>(sid);
    // The length is asked only of a valid SID, as GetLengthSid is undefined for others. Without
    // the leading :: the name would mean this two-argument function.
    return ::IsValidSid(p) != 0 && ::GetLengthSid(p) <= size;
}

bool OperatingSystemIs64Bit() {
    // The native call sees the real processor even from a 32-bit process under WOW64, where
    // GetSystemInfo would report x86.
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
        case PROCESSOR_ARCHITECTURE_IA64:
        case PROCESSOR_ARCHITECTURE_ARM64:
            return true;
        default:
            return false;
    }
}

}  // namespace ov::platform
