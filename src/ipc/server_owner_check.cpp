#include "ipc/server_owner_check.h"

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/settings.h"
#include "ovruntime/logger.h"

namespace ov::ipc {

namespace {

const char* const kFunction = "CIPCClient::ProcessIncomingMessage";
std::atomic<bool> toldCannotTell{false};

std::mutex lookupMutex;
PeerGate::Lookup testLookup;  // under lookupMutex

std::error_code Lookup(const boost::asio::ip::udp::endpoint& server,
                       const boost::asio::ip::udp::endpoint& self, platform::SocketOwner& owner) {
    PeerGate::Lookup lookup;
    {
        const std::lock_guard<std::mutex> lock(lookupMutex);
        lookup = testLookup;
    }
    if (!lookup)
        return platform::UdpSocketOwner(ToUdpAddress(server), ToUdpAddress(self), false, owner);
    return lookup(ToUdpAddress(server), ToUdpAddress(self), false, owner);
}

std::string Where(const boost::asio::ip::udp::endpoint& e) {
    return e.address().to_string() + ":" + std::to_string(static_cast<unsigned>(e.port()));
}

}  // namespace

bool TrustServerOwner(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self, platform::SocketOwner& seen,
                      bool& known) {
    platform::SocketOwner owner;
    const std::error_code ec = Lookup(server, self, owner);
    const std::string where = Where(server);
    known = false;
    if (ec == platform::errc::cannot_tell) {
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
    seen = owner;
    known = true;
    if (owner.privileged || owner.serviceSession || owner.user == platform::CurrentUser())
        return true;
    const std::string named = foundation::Setting(foundation::SettingId::ServiceUser);
    std::string serviceUser;
    if (!named.empty() && !platform::ResolveUser(named, serviceUser) && serviceUser == owner.user)
        return true;
    OV_LOG(LOG_LEVEL_ERROR, kFunction,
           "Not connected: the answer on %s comes from a socket of user %s (%s), which is not "
           "the service's",
           where.c_str(), owner.name.c_str(), owner.user.c_str());
    return false;
}

bool SameServerSocket(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self,
                      const platform::SocketOwner& seen) {
    platform::SocketOwner owner;
    const std::error_code ec = Lookup(server, self, owner);
    if (ec == platform::errc::cannot_tell) return true;
    if (!ec && owner.user == seen.user && owner.socket == seen.socket) return true;
    const std::string now = ec ? ec.message() : "a socket of user " + owner.name;
    OV_LOG(LOG_LEVEL_ERROR, kFunction,
           "The server's port %s is held by another socket than the one that answered the "
           "identification (%s); its answer is not taken",
           Where(server).c_str(), now.c_str());
    return false;
}

void SetServerOwnerLookupForTesting(PeerGate::Lookup lookup) {
    const std::lock_guard<std::mutex> lock(lookupMutex);
    testLookup = std::move(lookup);
}

}  // namespace ov::ipc
