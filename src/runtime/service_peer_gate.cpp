/*
 * Builds the peer gate of the runtime service from two settings, a policy of allowed peers and a
 * bound per user. Bad settings do not stop the service: unknown names are logged, and an unusable
 * bound gives way to the default.
 */
#include "runtime/service_peer_gate.h"

#include <charconv>
#include <new>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "ovruntime/logger.h"

namespace ov::runtime {

namespace {

constexpr std::size_t kDefaultPerUser = 1024;
const char* const kFunction = "OVRuntime::CRuntimeService::CRuntimeService";

std::size_t PerUserBound() {
    const std::string text = ov::foundation::Setting(ov::foundation::SettingId::PeersPerUser);
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit, so end has to be the end of the text:
    // "64k" yields 64 but is refused. Empty text sets an error code and gives the default too.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
        OV_LOG(LOG_LEVEL_WARNING, kFunction,
               "OVRUNTIME_PEERS_PER_USER is not a number from 1 to 65535; using %zu",
               kDefaultPerUser);
        return kDefaultPerUser;
    }
    return value;
}

}  // namespace

std::shared_ptr<ov::ipc::PeerGate> ServicePeerGate() {
    std::vector<std::string> unknown;
    ov::ipc::PeerPolicy policy = ov::ipc::PeerPolicy::Parse(
        ov::foundation::Setting(ov::foundation::SettingId::AllowedPeers), unknown);
    for (const std::string& entry : unknown)
        OV_LOG(LOG_LEVEL_WARNING, kFunction,
               "OVRUNTIME_ALLOWED_PEERS names '%s', which is no user or group here; it allows "
               "no one",
               entry.c_str());
    if (!policy.anyone)
        OV_LOG(LOG_LEVEL_INFO, kFunction,
               "Serving the administrator, user %s and %zu further users and %zu groups",
               policy.ownUser.c_str(), policy.users.size(), policy.groups.size());
    // Moves policy away, so the log lines that read it have to come first.
    return std::make_shared<ov::ipc::PeerGate>(std::move(policy), PerUserBound());
}

}  // namespace ov::runtime
