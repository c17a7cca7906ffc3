#include "platform/foundation/linux/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace ov::platform {

namespace {

// Runs a reentrant lookup (getpwnam_r and its kind) for `key` with a buffer of the size the
// system suggests (`sizeName`), doubled while the lookup asks for more, up to 1 MiB. The
// entry's texts point into `buf`; null when there is no entry.
template <typename Key, typename Entry>
Entry* LookUp(int (*lookup)(Key, Entry*, char*, std::size_t, Entry**), Key key, int sizeName,
              Entry& entry, std::vector<char>& buf) {
    const long size = ::sysconf(sizeName);
    buf.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    Entry* found = nullptr;
    while (lookup(key, &entry, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return found;
}

// `text` as a whole decimal number, or the id field `id` of the entry `lookup` finds by that
// name.
template <typename Entry, typename Id>
std::optional<Id> IdOf(const std::string& text,
                       int (*lookup)(const char*, Entry*, char*, std::size_t, Entry**),
                       int sizeName, Id Entry::*id) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    if (!text.empty() && std::from_chars(text.data(), end, value).ptr == end) return value;
    Entry entry{};
    std::vector<char> buf;
    const Entry* found = LookUp(lookup, text.c_str(), sizeName, entry, buf);
    if (found == nullptr) return std::nullopt;
    return found->*id;
}

}  // namespace

std::optional<UserEntry> UserById(uid_t uid) {
    passwd entry{};
    std::vector<char> buf;
    const passwd* found = LookUp(::getpwuid_r, uid, _SC_GETPW_R_SIZE_MAX, entry, buf);
    if (found == nullptr) return std::nullopt;
    return UserEntry{found->pw_uid, found->pw_gid, found->pw_name};
}

std::optional<uid_t> UserId(const std::string& text) {
    return IdOf(text, ::getpwnam_r, _SC_GETPW_R_SIZE_MAX, &passwd::pw_uid);
}

std::optional<gid_t> GroupId(const std::string& text) {
    return IdOf(text, ::getgrnam_r, _SC_GETGR_R_SIZE_MAX, &group::gr_gid);
}

}  // namespace ov::platform
