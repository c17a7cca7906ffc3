/*
 * Turns the allowed-peers setting into lists of resolved ids and tests a socket's owner against
 * them. Parse has to resolve names first, because Allows compares ids as plain strings.
 */
#include "ipc/peer_policy.h"

#include <algorithm>

namespace ov::ipc {

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets the last item through even when it is empty; `end` is then the text's size and
    // `start` passes it, which ends the loop. " a, ,b" gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t first = item.find_first_not_of(" \t");
        if (first != std::string::npos) {
            const std::size_t last = item.find_last_not_of(" \t");
            out.push_back(item.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return out;
}

PeerPolicy PeerPolicy::Parse(const std::string& text, std::vector<std::string>& unknown) {
    PeerPolicy policy;
    policy.ownUser = platform::CurrentUser();
    const std::vector<std::string> entries = SplitList(text);
    // Only a lone "*" opens the policy; in "*,x" it is resolved like any user name.
    if (entries.size() == 1 && entries.front() == "*") return policy;
    policy.anyone = false;
    for (const std::string& entry : entries) {
        std::string id;
        const bool group = entry.front() == '@';
        const std::error_code ec =
            group ? platform::ResolveGroup(entry.substr(1), id) : platform::ResolveUser(entry, id);
        // A bare "@" names no group, whatever the resolver made of the empty name.
        if (ec || (group && entry.size() == 1)) {
            unknown.push_back(entry);
            continue;
        }
        (group ? policy.groups : policy.users).push_back(id);
    }
    return policy;
}

bool PeerPolicy::Allows(const platform::SocketOwner& owner) const {
    if (anyone || owner.privileged) return true;
    // Tested before the comparison below, so that an unreadable user cannot equal an `ownUser`
    // that is empty too.
    if (owner.user.empty()) return false;  // a process whose user we may not read
    if (owner.user == ownUser) return true;
    if (std::find(users.begin(), users.end(), owner.user) != users.end()) return true;
    for (const std::string& g : owner.groups)
        if (std::find(groups.begin(), groups.end(), g) != groups.end()) return true;
    return false;
}

}  // namespace ov::ipc
