#pragma once
// Users and groups as the system's account databases give them (passwd and group entries,
// through the reentrant lookups).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ov::platform {

struct UserEntry {
    uid_t uid = 0;
    gid_t gid = 0;  // the user's primary group
    std::string name;
};

// The passwd entry of the user `uid`; nullopt when there is none (or the lookup fails).
std::optional<UserEntry> UserById(uid_t uid);

// The id of a user or group given as a whole decimal number (taken as it is) or by name;
// nullopt when no such account exists.
std::optional<uid_t> UserId(const std::string& text);
std::optional<gid_t> GroupId(const std::string& text);

}  // namespace ov::platform
