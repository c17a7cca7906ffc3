#pragma once
// Helpers for the VPN state tests on Windows: a user that is neither the test's nor an
// administrator, and names widened for the system's calls. Child processes and the private
// object namespace are the shared ones (support/child_process.h, vpnstate_test_support.h).
#include <string>

#include "vpnstate/vpnstate_test_support.h"

namespace vpnwin {

// A user that is neither the test's nor an administrator.
inline constexpr const char* kForeignOwner = "S-1-5-21-7-7-7-1005";

inline std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

using vpntest::ScopedNamespace;
using vpntest::WaitUntil;

}  // namespace vpnwin
