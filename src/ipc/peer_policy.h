#pragma once
// Which local users may identify to a server: the service's own user and the administrator
// always, the rest as a setting lists them.
#include <string>
#include <vector>

#include "platform/ipc/socket_owner.h"

namespace ov::ipc {

struct PeerPolicy {
    // The allowed-peers grammar: "*" allows anyone; otherwise a comma-separated list of
    // entries, each a user (name or id) or "@" and a group (name or id), blanks around an
    // entry ignored, empty entries ignored. An empty list allows only the administrator and
    // the process's own user. Entries that name no account are returned in `unknown` and
    // allow no one.
    static PeerPolicy Parse(const std::string& text, std::vector<std::string>& unknown);

    bool NeedsGroups() const { return !anyone && !groups.empty(); }
    bool Allows(const platform::SocketOwner& owner) const;

    bool anyone = true;
    std::string ownUser;              // this process's user
    std::vector<std::string> users;   // as SocketOwner::user gives them
    std::vector<std::string> groups;  // as SocketOwner::groups gives them
};

// The entries of a comma-separated list, each trimmed of blanks, empty ones left out.
std::vector<std::string> SplitList(const std::string& text);

}  // namespace ov::ipc
