#include "platform/vpnstate/win32/object_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/foundation/error.h"

namespace ov::platform::win32 {

namespace {

struct LocalFreer {
    void operator()(void* p) const { ::LocalFree(p); }
};
using LocalSid = std::unique_ptr<void, LocalFreer>;

LocalSid SidFromString(const char* text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidA(text, &sid)) return nullptr;
    return LocalSid(sid);
}

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return "an unreadable SID";
    std::string out = text;
    ::LocalFree(text);
    return out;
}

// This process's user (TokenUser) or the owner it gives the objects it makes (TokenOwner).
std::vector<unsigned char> ProcessSid(TOKEN_INFORMATION_CLASS which) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    const bool ok = size != 0 && ::GetTokenInformation(token, which, buf.data(), size, &size);
    ::CloseHandle(token);
    if (!ok) return {};
    PSID found = which == TokenUser ? reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid
                                    : reinterpret_cast<const TOKEN_OWNER*>(buf.data())->Owner;
    const DWORD length = ::GetLengthSid(found);
    std::vector<unsigned char> sid(length);
    ::CopySid(length, sid.data(), found);
    return sid;
}

std::vector<unsigned char> ProcessUser() {
    return ProcessSid(TokenUser);
}

// A product user given as a SID or an account name; empty when there is no such account.
std::vector<unsigned char> ProductUserSid(const std::string& user) {
    if (user.size() > 2 && (user[0] == 'S' || user[0] == 's') && user[1] == '-') {
        LocalSid sid = SidFromString(user.c_str());
        if (!sid) return {};
        const DWORD length = ::GetLengthSid(sid.get());
        std::vector<unsigned char> out(length);
        ::CopySid(length, out.data(), sid.get());
        return out;
    }
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameA(nullptr, user.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0) return {};
    std::vector<unsigned char> sid(sidSize);
    std::vector<char> domain(domainSize + 1);
    if (!::LookupAccountNameA(nullptr, user.c_str(), sid.data(), &sidSize, domain.data(),
                              &domainSize, &use))
        return {};
    return sid;
}

// Groups whose members are not one known account but any user of a kind: of the machine, of
// a way of logging on, of the domain, of the app sandbox. A right beyond the harmless ones
// granted to any of them lets someone outside the product change the object.
bool IsBroadGroup(PSID sid) {
    static const char* const kGroups[] = {
        "S-1-1-0",       // Everyone
        "S-1-2-0",       // LOCAL: whoever is logged on at the machine
        "S-1-2-1",       // Console Logon
        "S-1-5-1",       // Dialup
        "S-1-5-2",       // Network
        "S-1-5-3",       // Batch
        "S-1-5-4",       // Interactive
        "S-1-5-6",       // Service
        "S-1-5-7",       // Anonymous
        "S-1-5-8",       // Proxy
        "S-1-5-11",      // Authenticated Users
        "S-1-5-12",      // Restricted
        "S-1-5-13",      // Terminal Server Users
        "S-1-5-14",      // Remote Interactive Logon
        "S-1-5-15",      // This Organization
        "S-1-5-33",      // Write Restricted
        "S-1-5-113",     // Local account
        "S-1-5-1000",    // Other Organization
        "S-1-5-32-545",  // Users
        "S-1-5-32-546",  // Guests
        "S-1-5-32-547",  // Power Users
        "S-1-5-32-555",  // Remote Desktop Users
        "S-1-5-32-562",  // Distributed COM Users
        "S-1-5-32-568",  // IIS_IUSRS
        "S-1-15-2-1",    // All application packages
        "S-1-15-2-2",    // All restricted application packages
    };
    for (const char* text : kGroups) {
        LocalSid group = SidFromString(text);
        if (group && ::EqualSid(sid, group.get())) return true;
    }
    // Authentication packages (NTLM, SChannel, Digest): anyone who logged on through one.
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const SID_IDENTIFIER_AUTHORITY* authority = ::GetSidIdentifierAuthority(sid);
    const BYTE count = *::GetSidSubAuthorityCount(sid);
    if (std::memcmp(authority, &nt, sizeof nt) != 0 || count == 0) return false;
    const DWORD first = *::GetSidSubAuthority(sid, 0);
    if (first == SECURITY_PACKAGE_BASE_RID && count == 2) return true;
    // Domain Users, Guests and Computers of any domain (S-1-5-21-a-b-c-513/514/515).
    if (first == SECURITY_NT_NON_UNIQUE && count == 5) {
        const DWORD rid = *::GetSidSubAuthority(sid, 4);
        return rid == DOMAIN_GROUP_RID_USERS || rid == DOMAIN_GROUP_RID_GUESTS ||
               rid == DOMAIN_GROUP_RID_COMPUTERS;
    }
    return false;
}

bool IsTrustedOwner(PSID owner, const ObjectTrust& trust) {
    if (owner == nullptr || !::IsValidSid(owner)) return false;
    for (const auto& own : {ProcessSid(TokenUser), ProcessSid(TokenOwner)})
        if (!own.empty() && ::EqualSid(owner, const_cast<unsigned char*>(own.data()))) return true;
    for (const char* text : {"S-1-5-18" /* SYSTEM */, "S-1-5-32-544" /* Administrators */}) {
        LocalSid admin = SidFromString(text);
        if (admin && ::EqualSid(owner, admin.get())) return true;
    }
    for (const std::string& product : trust.productUsers) {
        std::vector<unsigned char> sid = ProductUserSid(product);
        if (!sid.empty() && ::EqualSid(owner, sid.data())) return true;
    }
    return false;
}

// The SDDL form of a SID held in bytes.
std::string SidText(const std::vector<unsigned char>& sid) {
    return sid.empty() ? std::string() : SidText(const_cast<unsigned char*>(sid.data()));
}

}  // namespace

CreationSecurity::CreationSecurity(const ObjectTrust& trust) {
    // Owned by our user; a protected list: SYSTEM, Administrators, then our user and the
    // product users, each with every right.
    const std::vector<unsigned char> user = ProcessUser();
    std::string sddl = user.empty() ? std::string() : "O:" + SidText(user);
    sddl += "D:P(A;;GA;;;SY)(A;;GA;;;BA)";
    std::vector<std::vector<unsigned char>> users{user};
    for (const std::string& product : trust.productUsers) users.push_back(ProductUserSid(product));
    for (const auto& sid : users)
        if (!sid.empty()) sddl += "(A;;GA;;;" + SidText(sid) + ")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                &m_descriptor, nullptr))
        m_descriptor = nullptr;
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
}

CreationSecurity::~CreationSecurity() {
    if (m_descriptor != nullptr) ::LocalFree(m_descriptor);
}

std::string Distrust(HANDLE object, ACCESS_MASK harmless, const ObjectTrust& trust) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) return "its security cannot be read (" + std::to_string(rc) + ")";
    const LocalSid guard(sd);
    if (dacl == nullptr) return "every user may change it (it has no access list)";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // A callback entry grants as a plain one does when its condition holds: both carry
        // the mask and the SID at the same place.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & ~harmless) != 0 && ::IsValidSid(sid) && IsBroadGroup(sid))
            return "every user may change it (its access list grants " + SidText(sid) + ")";
    }
    if (!IsTrustedOwner(owner, trust))
        return "its owner (" + SidText(owner) +
               ") is neither this process's user, SYSTEM, Administrators nor a product user";
    return {};
}

std::error_code AcceptCreated(HANDLE object, ACCESS_MASK harmless, const ObjectTrust& trust,
                              std::string& refusal, bool& created) {
    // Read before anything else can overwrite it.
    const DWORD last = ::GetLastError();
    refusal.clear();
    created = false;
    if (object == nullptr) return SystemError(static_cast<int>(last));
    created = last != ERROR_ALREADY_EXISTS;
    if (!created) {
        refusal = Distrust(object, harmless, trust);
        if (!refusal.empty()) {
            ::CloseHandle(object);
            return SystemError(ERROR_ACCESS_DENIED);
        }
    }
    return {};
}

std::wstring WideObjectName(const std::string& name) {
    return std::wstring(name.begin(), name.end());
}

}  // namespace ov::platform::win32
