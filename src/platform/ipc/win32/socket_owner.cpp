/*
 * Finds the process behind a UDP port in the system's table and describes its user as a
 * SocketOwner. UdpSocketOwner first asks TableTellsOwners whether the table is of use; then
 * ReadUdpOwnerTable copies it into rows, OwnerFromRows picks one and ProcessOwner fills in
 * session, image and token data. Details that the caller may not read are left empty and are not
 * an error, so success does not promise a filled owner.user. ResolveUser and ResolveGroup share
 * AccountSid, which yields SIDs in the same text form.
 */
#include "platform/ipc/socket_owner.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <memory>

#include "foundation/text_convert.h"
#include "platform/ipc/win32/udp_table.h"

namespace ov::platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The system allocates the text, so it is copied first and then released with LocalFree. A null or
// invalid SID gives an empty string.
std::string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
    std::string out = foundation::WideToUtf8(text);
    ::LocalFree(text);
    return out;
}

// Gives DOMAIN\name, or the bare name when there is no domain. Any failure, such as a SID with no
// account, gives an empty string, and TokenOwner then shows the SID instead.
std::string AccountName(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return {};
    std::wstring full = domainSize != 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return foundation::WideToUtf8(full);
}

// Calls twice: first without a buffer to learn the size, then to fetch the data. The structures
// returned hold pointers into this same buffer, so a caller must keep the vector alive while it
// uses a SID from it.
std::vector<unsigned char> TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS which) {
    DWORD size = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    if (size == 0 || !::GetTokenInformation(token, which, buf.data(), size, &size)) return {};
    return buf;
}

// The user and groups of a process whose token we may open.
bool TokenOwner(HANDLE process, bool withGroups, SocketOwner& owner) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return false;
    // Closes the token on every return below; `raw` remains usable until then.
    Handle token(raw);
    const std::vector<unsigned char> user = TokenInfo(raw, TokenUser);
    if (user.empty()) return false;
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    owner.user = SidText(sid);
    owner.name = AccountName(sid);
    if (owner.name.empty()) owner.name = owner.user;
    owner.privileged = owner.user == "S-1-5-18";
    if (withGroups) {
        const std::vector<unsigned char> groups = TokenInfo(raw, TokenGroups);
        if (!groups.empty()) {
            const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
            // Groups that are present in the token but not enabled are skipped, as they grant the
            // process nothing.
            for (DWORD i = 0; i < list->GroupCount; ++i)
                if (list->Groups[i].Attributes & SE_GROUP_ENABLED)
                    owner.groups.push_back(SidText(list->Groups[i].Sid));
        }
    }
    // An empty SID text counts as failure, and ProcessOwner then replaces the name.
    return !owner.user.empty();
}

// Collects what may be learned about a process, from the least restricted query to the most. Only
// a process that has gone or a failed session query is an error; a refused process or token leaves
// `user` empty and puts the session in `name`.
std::error_code ProcessOwner(DWORD pid, bool withGroups, SocketOwner& owner) {
    owner = SocketOwner{};
    owner.socket = pid;
    DWORD session = 0;
    // Any user may ask for any process's session, a service's included.
    if (!::ProcessIdToSessionId(pid, &session)) {
        const DWORD e = ::GetLastError();
        // Windows gives this error for a process id that does not exist: the owner ended after the
        // table was read, and its socket went with it.
        if (e == ERROR_INVALID_PARAMETER) return make_error_code(errc::no_socket);
        return SystemError(static_cast<int>(e));
    }
    owner.serviceSession = session == 0;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_INVALID_PARAMETER) return make_error_code(errc::no_socket);
        // A normal user cannot open a service's process: session 0 still tells it.
        owner.name = "a process of session " + std::to_string(session);
        return {};
    }
    wchar_t image[MAX_PATH * 2];
    DWORD imageSize = MAX_PATH * 2;
    // imageSize goes in as the capacity and comes out as the length without the terminator, which
    // is why the view is built from it. On failure `image` stays empty.
    if (::QueryFullProcessImageNameW(process.get(), 0, image, &imageSize))
        owner.image = foundation::WideToUtf8(std::wstring_view(image, imageSize));
    if (!TokenOwner(process.get(), withGroups, owner))
        owner.name = "a process of session " + std::to_string(session);
    return {};
}

// Accepts a SID or an account name. Text that starts with "S-" is taken as a SID, converted and
// printed again, so "s-1-5-18" becomes "S-1-5-18" and compares equal to SidText's output. Such a
// SID is checked for form, not for an existing account.
std::error_code AccountSid(const std::string& text, std::string& sidText) {
    if (text.size() > 2 && (text[0] == 'S' || text[0] == 's') && text[1] == '-') {
        PSID sid = nullptr;
        if (!::ConvertStringSidToSidW(foundation::Utf8ToWide(text).c_str(), &sid))
            return make_error_code(errc::no_account);
        sidText = SidText(sid);
        ::LocalFree(sid);
        return {};
    }
    const std::wstring name = foundation::Utf8ToWide(text);
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    // The call above is expected to fail and is made for the sizes it reports; a size still at 0
    // means that the name was not found.
    if (sidSize == 0) return make_error_code(errc::no_account);
    std::vector<unsigned char> sid(sidSize);
    std::vector<wchar_t> domain(domainSize + 1);
    if (!::LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return make_error_code(errc::no_account);
    sidText = SidText(sid.data());
    return {};
}

}  // namespace

namespace win32 {

std::error_code ReadUdpOwnerTable(std::vector<UdpOwnerRow>& rows) {
    rows.clear();
    std::vector<unsigned char> buf(16384);
    // The table can grow between calls, so each attempt enlarges the buffer by the size reported
    // plus some room. The limit of 8 keeps a fast-changing table from holding the caller here for
    // ever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG size = static_cast<ULONG>(buf.size());
        const DWORD r =
            ::GetExtendedUdpTable(buf.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        if (r == ERROR_INSUFFICIENT_BUFFER) {
            buf.resize(size + 4096);  // sockets may come between the two calls
            continue;
        }
        if (r != NO_ERROR) return SystemError(static_cast<int>(r));
        const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buf.data());
        // Bounds the row count by what the buffer can hold. The head is 4 bytes and a row 12, so a
        // size of 40 allows (40 - 4) / 12 = 3 rows.
        const std::size_t fits =
            (size - offsetof(MIB_UDPTABLE_OWNER_PID, table)) / sizeof(MIB_UDPROW_OWNER_PID);
        const std::size_t count = std::min<std::size_t>(table->dwNumEntries, fits);
        rows.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const MIB_UDPROW_OWNER_PID& row = table->table[i];
            // The port sits in the low 16 bits in network order: 5353 is 0x14E9, is read as 0xE914
            // and is swapped back by ntohs.
            rows.push_back({ntohl(row.dwLocalAddr),
                            ntohs(static_cast<u_short>(row.dwLocalPort & 0xFFFF)),
                            row.dwOwningPid});
        }
        return {};
    }
    return SystemError(static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
}

std::error_code OwnerFromRows(const std::vector<UdpOwnerRow>& rows, const UdpAddress& local,
                              bool withGroups, SocketOwner& owner) {
    const UdpOwnerRow* match = nullptr;
    for (const UdpOwnerRow& row : rows) {
        if (row.port != local.port) continue;
        if (row.address == local.address) {
            match = &row;
            break;
        }
        if (row.address == 0 && match == nullptr) match = &row;
    }
    if (match == nullptr) return make_error_code(errc::no_socket);
    if (match->pid == 0) return make_error_code(errc::cannot_tell);
    return ProcessOwner(match->pid, withGroups, owner);
}

}  // namespace win32

namespace {

// Whether the table names the processes of its sockets, found once per process with a socket
// of our own: Wine lists process 0 for every socket, and reading its table is slow (it searches
// the host's processes for each socket), so where it cannot tell it is not read again. A real
// system always lists our own process for our own socket; no other program can change that,
// nor add an export to our own ntdll.
bool TableTellsOwners() {
    static const bool tells = [] {
        // Wine (its ntdll exports its version) is known to list process 0, and reading its
        // table costs up to seconds on a busy host: it is not read at all there.
        if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
            ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr)
            return false;
        const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) return true;  // the lookups themselves will say
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        std::vector<win32::UdpOwnerRow> rows;
        // Turns true only if our own row is seen with process 0. If the bind or the table read
        // fails it stays false, so the table counts as usable and later lookups report their own
        // errors.
        bool zero = false;
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            !win32::ReadUdpOwnerTable(rows)) {
            for (const win32::UdpOwnerRow& row : rows)
                if (row.address == INADDR_LOOPBACK && row.port == ntohs(addr.sin_port))
                    zero = row.pid == 0;
        }
        ::closesocket(s);
        return !zero;
    }();
    return tells;
}

}  // namespace

// `remote` plays no part here, because the table lists local endpoints without their peers.
std::error_code UdpSocketOwner(const UdpAddress& local, const UdpAddress& /*remote*/,
                               bool withGroups, SocketOwner& owner) {
    if (!TableTellsOwners()) return make_error_code(errc::cannot_tell);
    std::vector<win32::UdpOwnerRow> rows;
    if (std::error_code ec = win32::ReadUdpOwnerTable(rows)) return ec;
    return win32::OwnerFromRows(rows, local, withGroups, owner);
}

// Returns an empty string if the token cannot be read, so callers must not take two empty users as
// a match.
std::string CurrentUser() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    const std::vector<unsigned char> user = TokenInfo(raw, TokenUser);
    if (user.empty()) return {};
    return SidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

std::error_code ResolveUser(const std::string& text, std::string& user) {
    return AccountSid(text, user);
}

std::error_code ResolveGroup(const std::string& text, std::string& group) {
    return AccountSid(text, group);
}

}  // namespace ov::platform
