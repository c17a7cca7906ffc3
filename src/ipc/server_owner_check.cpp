/*
 * Finds the owner of the socket behind the server's address and turns the result into one yes or
 * no. An owner the system cannot tell passes, a failed lookup refuses, and a known owner is
 * compared with the accepted users, the configured one last. The only state kept between calls is
 * the flag that limits the warning.
 */
#include "ipc/server_owner_check.h"

#include <atomic>
#include <string>

#include "foundation/settings.h"
#include "ipc/peer_gate.h"
#include "ovruntime/logger.h"
#include "platform/ipc/socket_owner.h"

namespace ov::ipc {

namespace {

const char* const kFunction = "CIPCClient::ProcessIncomingMessage";
std::atomic<bool> toldCannotTell{false};

}  // namespace

bool TrustServerOwner(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self) {
    platform::SocketOwner owner;
    const std::error_code ec =
        platform::UdpSocketOwner(ToUdpAddress(server), ToUdpAddress(self), false, owner);
    const std::string where =
        server.address().to_string() + ":" + std::to_string(static_cast<unsigned>(server.port()));
    if (ec == platform::errc::cannot_tell) {
        // The exchange sets the flag and returns its old value in one atomic step, so of several
        // threads arriving together one logs.
        if (!toldCannotTell.exchange(true))
            OV_LOG(LOG_LEVEL_WARNING, kFunction,
                   "The system does not tell who owns a loopback socket; the server on %s is "
                   "taken without a check of its user",
                   where.c_str());
        return true;
    }
    if (ec) {
        OV_LOG(LOG_LEVEL_ERROR, kFunction,
               "Not connected: the owner of the server's socket on %s cannot be found (%s)",
               where.c_str(), ec.message().c_str());
        return false;
    }
    if (owner.privileged || owner.serviceSession || owner.user == platform::CurrentUser())
        return true;
    const std::string named = foundation::Setting(foundation::SettingId::ServiceUser);
    std::string serviceUser;
    // A true result from ResolveUser counts as failure here. The resolved form is compared, not
    // the configured name, so an unset or unresolvable name falls through to the refusal.
    if (!named.empty() && !platform::ResolveUser(named, serviceUser) && serviceUser == owner.user)
        return true;
    OV_LOG(LOG_LEVEL_ERROR, kFunction,
           "Not connected: the answer on %s comes from a socket of user %s (%s), which is not "
           "the service's",
           where.c_str(), owner.name.c_str(), owner.user.c_str());
    return false;
}

}  // namespace ov::ipc
