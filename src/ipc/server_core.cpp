/*
 * Runs the server end of a UDP link: it admits clients that identify, keeps them in a table and
 * passes their messages to a callback. An identification goes through the gate and admitLocked,
 * any other datagram through notePeerLocked and dispatchFromPeer. m_tableMutex guards the peer
 * table with its indexes and counters, and methods ending in Locked expect it held. Peers removed
 * under the lock are reported after its release, because a callback may call back into the server
 * and the mutex is not recursive. Clients can be admitted only between Start and Stop.
 */
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
// Asio's headers use std::atomic_thread_fence, which GCC's ThreadSanitizer build warns about;
// nothing of ours depends on a bare fence.
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include "ipc/server_core.h"

#include <cstring>
#include <vector>

#include <boost/asio/dispatch.hpp>

#include "ovruntime/logger.h"
#include "platform/ipc/link_key.h"

namespace ov::ipc {

namespace {

std::uint64_t EndpointKey(const boost::asio::ip::udp::endpoint& e) {
    return (static_cast<std::uint64_t>(e.address().to_v4().to_uint()) << 16) | e.port();
}

}  // namespace

ServerCore::ServerCore(const ServerOptions& options, OV_STATUSCODE& status)
    : CIPCCommonImpl(options.identity, status, options.port, options.passedSocket),
      m_callback(options.callback),
      m_gate(options.peerGate),
      m_keepaliveTimer(m_ioService) {
    // A passed socket may hold datagrams already (the one that made the service manager start
    // the service among them): they wait until Start, which a server not started would refuse.
    m_receiveAtStart = options.passedSocket >= 0;
    StartReceiving(m_callback, "CIPCServer::CIPCServer", status, !m_receiveAtStart);
}

ServerCore::~ServerCore() {
    Stop();
    if (m_isInitialized) Cleanup();
}

// Fails when already active or when the list is empty. If an identity is listed twice, the later
// entry's flag wins. A keepalive of 0 means no checks, so silent clients stay in the table.
OV_STATUSCODE ServerCore::Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                                unsigned int keepalive) {
    unsigned int generation = 0;
    bool receive = false;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        if (m_isActive || allowedPeers.empty()) return OV_E_FAIL;
        m_allowedPeerTable.clear();
        for (const auto& [peer, many] : allowedPeers) m_allowedPeerTable[peer] = many;
        m_keepaliveSeconds = keepalive;
        // Start and Stop each take a new generation, so a timer handler left over from an earlier
        // run finds its number outdated and ends, instead of running beside the new one.
        generation = ++m_timerGeneration;
        m_isActive = true;
        receive = m_receiveAtStart;
        m_receiveAtStart = false;
    }
    if (receive) ReceiveFromNowOn();
    if (keepalive != 0) {
        // The timer is touched only from handlers of the io service, so callers on other threads
        // go through dispatch.
        boost::asio::dispatch(m_ioService, [this, generation] { armKeepalive(generation); });
    }
    return OV_S_OK;
}

// Copies the endpoint and key under the lock and sends after releasing it, so that a slow send
// does not hold up the table. Success means that header and payload were sent in full, not that
// the client acknowledged them.
OV_STATUSCODE ServerCore::sendToPeer(const IPC_MESSAGE& message, unsigned short peerId,
                                     IPC_TRANSPORT_MSG_TYPE type) {
    if (!m_isActive) return OV_E_INVALID_STATE;
    udp::endpoint target;
    IPC_TRANSPORT_HDR hdr = HeaderForMessage(message, type);
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        const auto it = m_peerTable.find(peerId);
        if (it == m_peerTable.end() || it->second.state != IPC_CONNECTED) return OV_E_FAIL;
        target = it->second.endpoint;
        hdr.reserved = it->second.serverKey;
    }
    return SendToPeer(hdr, message.payload, target) == hdr.payloadLen + kHeaderSize ? OV_S_OK
                                                                                    : OV_E_FAIL;
}

OV_STATUSCODE ServerCore::SendRequest(const IPC_MESSAGE& request, unsigned short peerId) {
    return sendToPeer(request, peerId, eREQ_MSG);
}

OV_STATUSCODE ServerCore::SendResponse(const IPC_MESSAGE& response, unsigned short peerId) {
    return sendToPeer(response, peerId, eRSP_MSG);
}

// Sends to connected peers whose mask shares a bit with the notification's: for 0x4, a peer with
// mask 0x6 gets it and one with 0x3 does not. The lock is held through the sends, so the table
// cannot change under the loop. sentCount counts attempts, whatever each send returned.
OV_STATUSCODE ServerCore::SendNotification(const IPC_MESSAGE& notification,
                                           unsigned char& sentCount) {
    if (!m_isActive) return OV_E_INVALID_STATE;
    sentCount = 0;
    IPC_TRANSPORT_HDR hdr = HeaderForMessage(notification, eNOTIFY_MSG);
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (const auto& [id, peer] : m_peerTable) {
        if (peer.state == IPC_CONNECTED && (peer.notifyMask & hdr.notifyMask) != 0) {
            hdr.reserved = peer.serverKey;
            SendToPeer(hdr, notification.payload, peer.endpoint);
            ++sentCount;
        }
    }
    return OV_S_OK;
}

// The clients' endpoints and keys are collected before the table is cleared, for the resets sent
// after the lock is released. OnPeerStateChanged is not called for them. Receiving is not stopped
// here: later identifications find the allowed table empty and are refused until the next Start.
OV_STATUSCODE ServerCore::Stop() {
    std::vector<Addressed> connected;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        if (!m_isActive) return OV_E_FAIL;
        m_keepaliveSeconds = 0;
        ++m_timerGeneration;
        m_isActive = false;
        for (const auto& [id, peer] : m_peerTable)
            if (peer.state == IPC_CONNECTED) connected.push_back({peer.endpoint, peer.serverKey});
        clearPeersLocked();
        m_allowedPeerTable.clear();
    }
    boost::asio::dispatch(m_ioService, [this] { m_keepaliveTimer.cancel(); });
    for (const Addressed& e : connected) sendReset(e.endpoint, e.key);
    return OV_S_OK;
}

OV_STATUSCODE ServerCore::GetConnectedPeers(
    std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers) {
    peers.clear();
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (const auto& [id, peer] : m_peerTable)
        if (peer.state == IPC_CONNECTED) peers.emplace_back(peer.identity, id);
    return OV_S_OK;
}

OV_STATUSCODE ServerCore::DisconnectPeer(unsigned short peerId) {
    Addressed target;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        if (!m_isActive) return OV_E_FAIL;
        const auto it = m_peerTable.find(peerId);
        if (it == m_peerTable.end()) return OV_E_FAIL;
        target = {it->second.endpoint, it->second.serverKey};
        erasePeerLocked(it);
    }
    sendReset(target.endpoint, target.key);
    return OV_S_OK;
}

// True also covers the cases with nothing to compare: no gate, no such peer, or a peer whose owner
// the system could not name. The entry is copied so that the lookup can run without the lock.
bool ServerCore::ConfirmPeerSocket(unsigned short peerId) {
    IPC_PEER_INFO peer;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        const auto it = m_peerTable.find(peerId);
        if (!m_gate || it == m_peerTable.end() || it->second.user.empty()) return true;
        peer = it->second;
    }
    const udp::endpoint self(boost::asio::ip::address_v4::loopback(), BoundPort());
    if (m_gate->SameSocket(peer.endpoint, self, peer.user, peer.socket)) return true;
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        const auto it = m_peerTable.find(peerId);
        // While the lookup ran, the identifier may have been freed and given to another client.
        // The serial differs then, and the new client is left alone.
        if (it != m_peerTable.end() && it->second.serial == peer.serial) {
            erasePeerLocked(it);
            ended = true;
        }
    }
    if (!ended) return false;
    OV_LOG(LOG_LEVEL_WARNING, "CIPCServer::ProcessIncomingMessage",
           "Client %u of user %s: another socket now holds its address; its link is ended", peerId,
           peer.user.c_str());
    sendReset(peer.endpoint);
    m_callback->OnPeerStateChanged(peer.identity, peerId, IPC_DISCONNECTED);
    return false;
}

void ServerCore::ProcessIncomingMessage(const char* data, std::size_t length,
                                        const udp::endpoint& sender) {
    // Read in place: the callback sees the payload where it was received.
    DatagramView received;
    if (!ParseDatagramView(data, length, received)) return;
    if (received.hdr.msgType == eIDENTIFICATION_REQ) {
        onIdentification(received, data, length, sender);
    } else {
        onPeerDatagram(received, sender);
    }
}

// What notePeerLocked finds is copied into `from`, so that replies and callbacks run without the
// lock and still work when the peer has just been erased.
void ServerCore::onPeerDatagram(const DatagramView& received, const udp::endpoint& sender) {
    Sender from;
    {
        const std::lock_guard<std::mutex> lock(m_tableMutex);
        from = notePeerLocked(received, sender);
    }
    if (!from.known) {
        SendAckOrRstToPeer(eRST_MSG, IPC_TRANSPORT_MSG(received.hdr), sender);
        if (from.unkeyed) {
            // The client's socket is gone and another took its address: it never had the key.
            OV_LOG(LOG_LEVEL_WARNING, "CIPCServer::ProcessIncomingMessage",
                   "Client %u: a datagram from its address without the link's key; its link is "
                   "ended",
                   received.hdr.peerId);
            m_callback->OnPeerStateChanged(from.identity, received.hdr.peerId, IPC_DISCONNECTED);
        }
        return;
    }
    dispatchFromPeer(received, sender, from);
}

// Matches a datagram to its peer and notes the sign of life. An unknown identifier or a foreign
// endpoint sets no flag; a wrong key sets unkeyed and erases the peer; otherwise known is set, and
// removed as well if a reset ended the link.
ServerCore::Sender ServerCore::notePeerLocked(const DatagramView& received,
                                              const udp::endpoint& sender) {
    Sender from;
    const auto it = m_peerTable.find(received.hdr.peerId);
    // A known identifier from another endpoint is somebody else's: treat it as unknown.
    if (it == m_peerTable.end() || it->second.endpoint != sender) return from;
    IPC_PEER_INFO& peer = it->second;
    // A clientKey of 0 means that no keys were agreed, so nothing is compared. The test comes
    // before lastSeen is renewed, so a datagram without the key does not keep the peer alive.
    if (peer.clientKey != 0 && received.hdr.reserved != peer.clientKey) {
        from.unkeyed = true;
        from.identity = peer.identity;
        erasePeerLocked(it);
        return from;
    }
    from.known = true;
    from.key = peer.serverKey;
    peer.lastSeen = std::chrono::steady_clock::now();
    peer.isAlive = true;
    if (!peer.confirmed) {
        // Its acknowledgement of the answer, or anything else it sends with the identifier,
        // shows that the client holds it.
        peer.confirmed = true;
        // m_onTrial must equal the number of unconfirmed peers in the table. It drops here once
        // per peer, and erasePeerLocked then leaves it alone for a confirmed one.
        --m_onTrial;
    }
    from.identity = peer.identity;
    from.connected = peer.state == IPC_CONNECTED;
    if (received.hdr.msgType == eRST_MSG && from.connected) {
        erasePeerLocked(it);
        from.removed = true;
    }
    return from;
}

void ServerCore::dispatchFromPeer(const DatagramView& received, const udp::endpoint& sender,
                                  const Sender& from) {
    const std::uint16_t peerId = received.hdr.peerId;
    const IPC_TRANSPORT_MSG answered(received.hdr);
    switch (received.hdr.msgType) {
        case eACK_MSG:
            if (from.connected) m_callback->OnAckMsgRecv(received.hdr.msgId);
            break;
        case eRST_MSG:
            OV_LOG(LOG_LEVEL_INFO, "CIPCServer::ProcessIncomingMessage", "RST message received");
            if (from.removed)
                m_callback->OnPeerStateChanged(from.identity, peerId, IPC_DISCONNECTED);
            break;
        case eREQ_MSG:
        case eRSP_MSG: {
            if (!from.connected) {
                SendAckOrRstToPeer(eRST_MSG, answered, sender, from.key);
                break;
            }
            // Acknowledged before the callback runs, so the client does not wait for the
            // application's work on the message.
            SendAckOrRstToPeer(eACK_MSG, answered, sender, from.key);
            const BorrowedMessage message(received);
            m_callback->OnMsgRecv(message.Get(), from.identity, peerId);
            break;
        }
        case eNOTIFY_MSG:
            if (from.connected) {
                const BorrowedMessage message(received);
                m_callback->OnMsgRecv(message.Get(), from.identity, peerId);
            }
            break;
        case eHEARTBEAT_MSG: {
            // Sent back whole, payload included, with its type and the server's key.
            IPC_TRANSPORT_HDR echo = received.hdr;
            echo.reserved = from.key;
            SendHeartbeatAck(echo, received.payload, sender);
            break;
        }
        default:
            break;
    }
}

// Acknowledges the request, looks up the owner, decides under the lock, reports the changes and
// answers. A refused client is answered too, with IPC_IDENTITY_NONE. The owner is looked up before
// the lock is taken, so that other threads do not wait for it.
void ServerCore::onIdentification(const DatagramView& received, const char* data,
                                  std::size_t length, const udp::endpoint& sender) {
    // Only a whole 12-byte record is ever read; anything else is dropped unanswered.
    IPC_IDENTIFICATION_INFO record;
    if (!ReadIdentification(data, length, record)) return;
    SendAckOrRstToPeer(eACK_MSG, IPC_TRANSPORT_MSG(received.hdr), sender);
    const auto clientIdentity = static_cast<IPC_IDENTITY>(record.identity);

    // Who owns the socket that asks: looked up for every identification, never per datagram.
    // Also when the address holds a peer already: the socket there may be another since.
    PeerGate::Verdict owner;
    if (m_gate) {
        const udp::endpoint self(boost::asio::ip::address_v4::loopback(), BoundPort());
        owner = m_gate->Check(sender, self);
    }
    Gone gone;
    Admission admitted;
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(m_tableMutex);
        admitted = admitLocked(record, sender, owner, now, gone);
    }
    // Removals are reported before the new connection, so when one client replaces another on an
    // address, the application hears the end of the old link first.
    for (const auto& [who, id] : gone) m_callback->OnPeerStateChanged(who, id, IPC_DISCONNECTED);
    if (admitted.accepted) {
        record.peerId = admitted.peerId;
        record.identity = static_cast<std::uint32_t>(m_identity);
        // The offer taken: the server's key in its place (an offer not taken is repeated).
        if (admitted.serverKey != 0) record.reserved = admitted.serverKey;
        // A repeated identification is answered again but not reported again. The application
        // hears of a new peer before the client is sent its identifier.
        if (admitted.isNew)
            m_callback->OnPeerStateChanged(clientIdentity, admitted.peerId, IPC_CONNECTED);
    } else {
        record.identity = IPC_IDENTITY_NONE;
    }

    IPC_TRANSPORT_MSG answer(received.hdr);
    answer.hdr.msgType = eIDENTIFICATION_RSP;
    answer.hdr.seqNum = CUtil::GetNextSeqNum();
    // The server's key travels in the record instead, since the client does not know it before
    // this answer.
    answer.hdr.reserved = 0;
    unsigned char bytes[kIdentificationSize];
    EncodeIdentification(record, bytes);
    if (answer.EncodeIntoPayload(bytes)) SendMsgToPeer(answer, sender);
}

// A peer already at the endpoint is readmitted if identity and socket match; if not, its link
// ends, even when the new request is then refused. Ending it first keeps it from blocking an
// identity that allows one client, or from counting against its user's bound.
ServerCore::Admission ServerCore::admitLocked(const IPC_IDENTIFICATION_INFO& record,
                                              const udp::endpoint& sender,
                                              const PeerGate::Verdict& owner, Clock::time_point now,
                                              Gone& gone) {
    const auto clientIdentity = static_cast<IPC_IDENTITY>(record.identity);
    const auto held = m_peerByEndpoint.find(EndpointKey(sender));
    if (held != m_peerByEndpoint.end()) {
        const auto it = m_peerTable.find(held->second);
        // Where the system cannot tell, both users are empty and both sockets 0, which counts as
        // the same. A failed lookup does not match a peer with a known owner, so that link ends.
        const bool sameSocket =
            !m_gate || (owner.user == it->second.user && owner.socket == it->second.socket);
        if (it->second.identity == clientIdentity && sameSocket)
            return readmitLocked(it->second, record, now);
        // One socket is one client: asking as another identity ends the first link, and so
        // does another socket on the address (the first one's is gone).
        gone.emplace_back(it->second.identity, it->second.peerId);
        erasePeerLocked(it);
    }
    // Every identifier taken (65535 peers) also refuses.
    if (refuseLocked(clientIdentity, owner, now, gone) || m_peerTable.size() >= 65535)
        return Admission{};
    const std::uint16_t added = addPeerLocked(record, sender, owner, now, gone);
    return Admission{true, true, added, m_peerTable.at(added).serverKey};
}

// confirmed stays as it is: a repeated request does not show that the answer arrived, so a peer on
// trial remains on trial, at its old place in m_trials.
ServerCore::Admission ServerCore::readmitLocked(IPC_PEER_INFO& peer,
                                                const IPC_IDENTIFICATION_INFO& record,
                                                Clock::time_point now) {
    // Its answer was lost, or it floods: it keeps the identifier it has, and no further peer is
    // made. It knows only the keys of this request.
    peer.notifyMask = record.notifyMask;
    peer.lastSeen = now;
    peer.isAlive = true;
    agreeKeysLocked(peer, record);
    return Admission{true, false, peer.peerId, peer.serverKey};
}

// Leaves both keys nonzero or both 0. An offer of 7 gives clientKey 7 and a fresh serverKey; if
// NewLinkKey returns 0, the 7 is dropped again.
void ServerCore::agreeKeysLocked(IPC_PEER_INFO& peer, const IPC_IDENTIFICATION_INFO& record) {
    peer.clientKey = record.reserved;
    peer.serverKey = record.reserved != 0 ? platform::NewLinkKey(record.reserved) : 0;
    // No random value to answer with: the link goes without keys, as with a client that
    // offered none (the offer is repeated, which tells the client so).
    if (peer.serverKey == 0) peer.clientKey = 0;
}

bool ServerCore::refuseLocked(IPC_IDENTITY identity, const PeerGate::Verdict& owner,
                              Clock::time_point now, Gone& gone) {
    const auto allowed = m_allowedPeerTable.find(identity);
    if (allowed == m_allowedPeerTable.end() || (m_gate && !owner.allowed)) return true;
    // The flag given to Start: false lets one peer at a time hold the identity, and the one
    // already in the table wins.
    if (!allowed->second) {
        for (const auto& [id, peer] : m_peerTable)
            if (peer.identity == identity) return true;
    }
    if (!m_gate) return false;
    // Room runs short: the peers whose sockets are gone leave first.
    if (!owner.user.empty() && m_peersOfUser[owner.user] >= m_gate->PerUserBound()) {
        evictClosedLocked(&owner.user, gone);
        // Read again because erasePeerLocked lowers the count: with a bound of 8 and 8 peers held,
        // one closed socket leaves 7 and the new client gets in.
        if (m_peersOfUser[owner.user] >= m_gate->PerUserBound()) {
            m_gate->NoteBoundReached(owner);
            return true;
        }
    }
    // The sweep does one lookup for each peer with a known owner while the lock is held, so it
    // runs at most once a second, however fast clients arrive.
    if (m_peerTable.size() >= kTablePressure && now - m_lastSweep >= std::chrono::seconds(1)) {
        m_lastSweep = now;
        evictClosedLocked(nullptr, gone);
    }
    return false;
}

std::uint16_t ServerCore::addPeerLocked(const IPC_IDENTIFICATION_INFO& record,
                                        const udp::endpoint& sender, const PeerGate::Verdict& owner,
                                        Clock::time_point now, Gone& gone) {
    // Room for one more on trial.
    endTrialsLocked(kMaxOnTrial - 1, gone);
    // Only a starting point: port 50001 and sequence number 9 give 25005. If that is taken, 25006
    // is tried; after 65535 the value wraps to 0, which is skipped, and the search goes on from 1.
    const unsigned int computed =
        (static_cast<unsigned int>(sender.port()) + CUtil::GetNextSeqNum()) / 2;
    auto candidate = static_cast<std::uint16_t>(computed);
    // A new client never evicts a connected one: take the next free identifier (0 means
    // "none" on the wire and is skipped).
    while (candidate == 0 || m_peerTable.count(candidate) != 0)
        candidate = static_cast<std::uint16_t>(candidate + 1);
    IPC_PEER_INFO peer;
    peer.peerId = candidate;
    peer.identity = static_cast<IPC_IDENTITY>(record.identity);
    peer.state = IPC_CONNECTING;
    peer.notifyMask = record.notifyMask;
    peer.port = sender.port();
    peer.endpoint = sender;
    peer.lastSeen = now;
    peer.isAlive = true;
    // Identifiers are reused, so entries in m_trials and copies of a peer carry the serial as
    // well, to tell whether they still mean this one.
    peer.serial = m_nextSerial++;
    agreeKeysLocked(peer, record);
    if (m_gate && !owner.user.empty()) {
        peer.user = owner.user;
        peer.socket = owner.socket;
        ++m_peersOfUser[owner.user];
    }
    m_trials.push_back(Trial{candidate, peer.serial});
    ++m_onTrial;
    m_peerByEndpoint[EndpointKey(sender)] = candidate;
    auto& stored = m_peerTable[candidate] = std::move(peer);
    stored.state = IPC_CONNECTED;
    return candidate;
}

// Single peers must be removed through here, which keeps the trial count, the user's count and the
// endpoint index in step with the table. The entry in m_trials stays behind and is recognised
// later as outdated. References to the peer are invalid afterwards, so callers copy what they need
// first. Returns the next element, for loops that erase as they go.
ServerCore::PeerTable::iterator ServerCore::erasePeerLocked(PeerTable::iterator it) {
    if (!it->second.confirmed) --m_onTrial;
    if (!it->second.user.empty()) {
        const auto count = m_peersOfUser.find(it->second.user);
        if (count != m_peersOfUser.end() && --count->second == 0) m_peersOfUser.erase(count);
    }
    const auto held = m_peerByEndpoint.find(EndpointKey(it->second.endpoint));
    if (held != m_peerByEndpoint.end() && held->second == it->first) m_peerByEndpoint.erase(held);
    return m_peerTable.erase(it);
}

void ServerCore::clearPeersLocked() {
    m_peerTable.clear();
    m_peerByEndpoint.clear();
    m_trials.clear();
    m_onTrial = 0;
    m_peersOfUser.clear();
}

// Covers one user's peers, or those of all users when `user` is null. Peers without a known owner
// are passed over, having no socket to compare, and a lookup that fails without a clear answer
// evicts no one. Needs m_gate to be set, which refuseLocked checks before calling.
void ServerCore::evictClosedLocked(const std::string* user, Gone& gone) {
    const udp::endpoint self(boost::asio::ip::address_v4::loopback(), BoundPort());
    for (auto it = m_peerTable.begin(); it != m_peerTable.end();) {
        IPC_PEER_INFO& peer = it->second;
        if (peer.user.empty() || (user != nullptr && peer.user != *user) ||
            m_gate->StillOpen(peer.endpoint, self, peer.user, peer.socket)) {
            ++it;
            continue;
        }
        gone.emplace_back(peer.identity, peer.peerId);
        it = erasePeerLocked(it);
    }
}

// Ends the oldest unconfirmed peers until at most `keep` are on trial; m_trials is in order of
// arrival. With `keep` 2 and three live trials, the first is ended and the second stops the loop.
// Outdated entries met at the front are dropped without touching the table.
void ServerCore::endTrialsLocked(std::size_t keep, Gone& gone) {
    while (!m_trials.empty()) {
        const Trial& oldest = m_trials.front();
        const auto it = m_peerTable.find(oldest.peerId);
        const bool live =
            it != m_peerTable.end() && it->second.serial == oldest.serial && !it->second.confirmed;
        if (live && m_onTrial <= keep) break;
        if (live) {
            gone.emplace_back(it->second.identity, it->second.peerId);
            erasePeerLocked(it);
        }
        m_trials.pop_front();
    }
    // Entries of peers confirmed or removed behind a live oldest one would pile up while that
    // one stays: drop them once they outnumber the live ones.
    if (m_trials.size() > 2 * m_onTrial + 64) {
        std::erase_if(m_trials, [this](const Trial& t) {
            const auto it = m_peerTable.find(t.peerId);
            return it == m_peerTable.end() || it->second.serial != t.serial || it->second.confirmed;
        });
    }
}

// Times a single wait; keepaliveCheck arms the next one when it is done, so checks of one
// generation follow each other and do not overlap.
void ServerCore::armKeepalive(unsigned int generation) {
    unsigned int seconds = 0;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        if (generation != m_timerGeneration) return;
        seconds = m_keepaliveSeconds;
    }
    if (seconds == 0) return;
    m_keepaliveTimer.expires_after(std::chrono::seconds(seconds));
    m_keepaliveTimer.async_wait([this, generation](const boost::system::error_code& error) {
        keepaliveCheck(error, generation);
    });
}

// A silent client is first probed, then removed at a later check if nothing came back. With a
// period of 10 s, a client last seen at 3 s passes the check at 10, is probed at 20 and removed at
// 30. Any datagram that notePeerLocked accepts renews lastSeen and isAlive, which calls the
// removal off.
void ServerCore::keepaliveCheck(const boost::system::error_code& error, unsigned int generation) {
    if (error == boost::asio::error::operation_aborted) return;
    std::vector<std::pair<IPC_IDENTITY, std::uint16_t>> gone;
    std::vector<Addressed> probe;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        // A cancel comes too late for a handler already queued, which then arrives without an
        // error; the generation catches that case.
        if (generation != m_timerGeneration) return;
        const auto period = std::chrono::seconds(m_keepaliveSeconds);
        for (auto it = m_peerTable.begin(); it != m_peerTable.end();) {
            IPC_PEER_INFO& peer = it->second;
            if (peer.lastSeen + period < std::chrono::steady_clock::now()) {
                if (!peer.isAlive) {
                    gone.emplace_back(peer.identity, peer.peerId);
                    it = erasePeerLocked(it);
                    continue;
                }
                probe.push_back({peer.endpoint, peer.serverKey});
                peer.isAlive = false;
            }
            ++it;
        }
    }
    for (const Addressed& e : probe) {
        IPC_TRANSPORT_MSG heartbeat;
        heartbeat.hdr.msgType = eHEARTBEAT_MSG;
        heartbeat.hdr.reserved = e.key;
        SendMsgToPeer(heartbeat, e.endpoint);
    }
    for (const auto& [who, id] : gone) m_callback->OnPeerStateChanged(who, id, IPC_DISCONNECTED);
    // Done last, so the next period starts after the callbacks. If one of them stopped the server,
    // the generation no longer matches and no wait is started.
    armKeepalive(generation);
}

void ServerCore::sendReset(const udp::endpoint& target, std::uint16_t key) {
    // version 1, a fresh sequence number, no peer identifier, message identifier 0.
    const IPC_TRANSPORT_MSG reset;
    SendAckOrRstToPeer(eRST_MSG, reset, target, key);
}

}  // namespace ov::ipc
