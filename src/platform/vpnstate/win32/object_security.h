#pragma once
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform::win32 {

// Rights on each kind of object that let a holder neither change it nor hold it against us.
// Waiting on a mutex takes it, so SYNCHRONIZE is not among the mutex's.
inline constexpr ACCESS_MASK kSectionHarmless =
    READ_CONTROL | SYNCHRONIZE | SECTION_QUERY | SECTION_MAP_READ | GENERIC_READ;
inline constexpr ACCESS_MASK kMutexHarmless = READ_CONTROL | GENERIC_READ;
inline constexpr ACCESS_MASK kEventHarmless =
    READ_CONTROL | SYNCHRONIZE | 0x0001 /* EVENT_QUERY_STATE */ | GENERIC_READ | GENERIC_EXECUTE;

// Why the existing object behind `object` cannot be trusted, or empty when it can: it has no
// access list (everyone may do anything with it), its list grants a broad group (Everyone,
// LOCAL, Authenticated Users, Users, Interactive, Network, Guests, a domain's users, ...: any
// group that is not one known account) a right beyond `harmless`, or its owner is
// neither this process's user, SYSTEM, Administrators nor a product user (an account name or
// a SID "S-1-...").
std::string Distrust(HANDLE object, ACCESS_MASK harmless, const ObjectTrust& trust);

// The security a new object is made with: full access for SYSTEM, Administrators, this
// process's user and the product users, and no one else (an explicit list, so the object is
// the same whatever the token's default list, which some systems leave empty).
class CreationSecurity {
public:
    explicit CreationSecurity(const ObjectTrust& trust);
    ~CreationSecurity();
    CreationSecurity(const CreationSecurity&) = delete;
    CreationSecurity& operator=(const CreationSecurity&) = delete;

    // Null when the descriptor could not be built: the system's default security then.
    SECURITY_ATTRIBUTES* attributes() { return m_descriptor != nullptr ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

// A handle of a named object, closed with its holder.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() { ::CloseHandle(m_handle); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Takes what a Create...W call for a named object has just returned, before anything else can
// change the thread's last error: null gives the system's error; an object that existed
// already (`created` false) is kept only when Distrust finds nothing against it, and is
// otherwise closed and refused with the access-denied error, `refusal` saying why. On no error
// the caller owns `object`.
std::error_code AcceptCreated(HANDLE object, ACCESS_MASK harmless, const ObjectTrust& trust,
                              std::string& refusal, bool& created);

// The wide name of an escaped (so ASCII) object name.
std::wstring WideObjectName(const std::string& name);

}  // namespace ov::platform::win32
