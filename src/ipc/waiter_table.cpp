#include "ipc/waiter_table.h"

#include <algorithm>
#include <new>

#include "ovruntime/logger.h"

namespace ov::ipc {

namespace {

// How many finished waits keep their table entry for reuse; enough for every thread that waits
// on one client at once in practice, and bounded so that a burst leaves little behind.
constexpr std::size_t kSpareWaiters = 16;

// The longest a waiter watches for its response before it parks: about two loopback round
// trips here. Measured: a few microseconds gain nothing, as a response takes tens of them.
constexpr std::chrono::microseconds kMaxSpin{100};

// How long a waiting caller reads the socket for the engine at most, see leadSpan.
constexpr std::chrono::milliseconds kLeadSpan{2};

// Bounds of the owed answers: identifiers kept, and answers owed per identifier.
constexpr std::size_t kMaxOwedIds = 4096;
constexpr std::uint32_t kMaxOwedPerId = 65535;

}  // namespace

std::atomic<int> WaiterTable::waitersInProcess{0};

WaiterTable::WaiterTable() {
    m_spare.reserve(kSpareWaiters);
}

IPC_PENDING_REQUEST* WaiterTable::enter(std::uint32_t id, std::uint16_t seq,
                                        OV_STATUSCODE& status) {
    status = OV_E_FAIL;
    std::lock_guard<std::mutex> lock(m_mutex);
    // One waiter per identifier: a second one fails at once and leaves the first alone.
    if (m_pending.count(id) != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CIPCClient::SendRequestAndWait",
               "A request with message id %u is already waiting", id);
        return nullptr;
    }
    IPC_PENDING_REQUEST* waiter = nullptr;
    try {
        if (!m_spare.empty()) {
            PendingTable::node_type entry = std::move(m_spare.back());
            m_spare.pop_back();
            entry.key() = id;
            waiter = entry.mapped().get();
            waiter->isDone = false;
            waiter->isAborted = false;
            waiter->givenUp = false;
            m_pending.insert(std::move(entry));
        } else {
            std::unique_ptr<IPC_PENDING_REQUEST> owned(new (std::nothrow) IPC_PENDING_REQUEST);
            if (!owned) return nullptr;
            waiter = m_pending.emplace(id, std::move(owned)).first->second.get();
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    waiter->requestSeq = seq;
    waiter->acked = false;
    waiter->lateTaken = false;
    return waiter;
}

WaiterTable::Clock::duration WaiterTable::leadSpan(unsigned int timeoutSeconds) {
    // Long enough for a loopback round trip with a busy server, short enough that datagrams
    // the caller reads for others (notifications, other callers' answers) reach the receiver
    // thread soon, and that a stop under the wait is seen at once when the loop goes on.
    return std::min<Clock::duration>(kLeadSpan,
                                     std::chrono::seconds(std::min(timeoutSeconds, 300U)));
}

OV_STATUSCODE WaiterTable::await(IPC_PENDING_REQUEST& waiter,
                                 std::unique_lock<ov::platform::WaitLock>& lock,
                                 Clock::time_point start, unsigned int timeoutSeconds, bool spin,
                                 IPC_MESSAGE& response) {
    const auto finished = [&waiter] { return waiter.isDone || waiter.isAborted; };
    // A zero timeout never releases the lock: a wait with a deadline already past still would,
    // and a response handed over in that moment would turn "no wait" into a success.
    const bool ended =
        timeoutSeconds != 0 &&
        ((spin && spinFor(waiter, lock, start)) ||
         waiter.cond.wait_until(lock, start + std::chrono::seconds(std::min(timeoutSeconds, 300U)),
                                finished));
    if (!ended) {
        // Still under the waiter's lock: whatever the receiver hands on from now is late.
        waiter.givenUp = true;
        return OV_E_TIMEOUT;
    }
    if (!waiter.isDone) {
        // A reset, a stop or a silent server ended the link under the wait.
        return OV_E_INVALID_STATE;
    }
    response = std::move(waiter.response);
    return OV_S_OK;
}

void WaiterTable::leave(std::uint32_t id, Clock::time_point start, unsigned int timeoutSeconds,
                        OV_STATUSCODE result) {
    if (result == OV_S_OK) {
        noteRoundTrip(Clock::now() - start);
    } else if (result == OV_E_TIMEOUT && timeoutSeconds != 0) {
        noteRoundTrip(kMaxSpin * 8);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    PendingTable::node_type entry = m_pending.extract(id);
    if (entry.empty()) return;
    if (result == OV_E_TIMEOUT && !entry.mapped()->lateTaken) {
        // The request went out and its answer may still come: it is owed, and must not be
        // taken for the answer of the next request of this identifier.
        const auto it = m_owed.find(id);
        if (it != m_owed.end()) {
            it->second = std::min(it->second + 1, kMaxOwedPerId);
        } else if (m_owed.size() < kMaxOwedIds) {
            try {
                m_owed.emplace(id, 1);
            } catch (const std::bad_alloc&) {
                // Without memory for the note a late answer may be taken as the next one's, as
                // it would be without this table.
            }
        }
    }
    if (m_spare.size() < kSpareWaiters) {
        // Nothing of a finished wait is left for the next one.
        entry.mapped()->response = IPC_MESSAGE();
        m_spare.push_back(std::move(entry));
    }
}

void WaiterTable::NoteAck(std::uint32_t id, std::uint16_t seq) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || it->second->requestSeq != seq) return;
    it->second->acked = true;
    // The server answers its requests one at a time and acknowledges each before it handles
    // it: whatever it owed for earlier requests of this identifier has come by now or never
    // will.
    m_owed.erase(id);
}

bool WaiterTable::HandOver(const DatagramView& received, const char* data, std::size_t length) {
    const std::uint32_t id = received.hdr.msgId;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto owedIt = m_owed.find(id);
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || it->second->isAborted ||
        (!it->second->acked && owedIt != m_owed.end())) {
        // No request waits for it, or it comes before the waiting request was acknowledged
        // while an earlier one is owed its answer: it is that earlier one's.
        if (owedIt != m_owed.end() && --owedIt->second == 0) m_owed.erase(owedIt);
        return false;
    }
    IPC_PENDING_REQUEST& waiter = *it->second;
    // It outlives the receive buffer, so the waiter gets a copy, made before the waiter's lock
    // is taken; without memory for it the response is dropped, as an unreadable datagram is.
    IPC_TRANSPORT_MSG owned(IPC_TRANSPORT_HDR{});
    if (ParseDatagram(data, length, owned) != ParseResult::Ok) return true;
    IPC_MESSAGE response = CUtil::GetIPCMessageFromTransportMsg(owned);
    {
        std::lock_guard<ov::platform::WaitLock> hand(waiter.mutex);
        if (waiter.givenUp) {
            // The wait ended just before: this is its late answer, already accounted for.
            waiter.lateTaken = true;
            return false;
        }
        waiter.response = std::move(response);
        waiter.isDone = true;
    }
    // The table's lock keeps the waiter alive until it has been woken.
    waiter.cond.notify_one();
    return true;
}

void WaiterTable::AbortAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owed.clear();
    for (auto& [id, waiter] : m_pending) {
        {
            std::lock_guard<ov::platform::WaitLock> hand(waiter->mutex);
            waiter->isAborted = true;
        }
        waiter->cond.notify_one();
    }
}

bool WaiterTable::spinFor(IPC_PENDING_REQUEST& waiter,
                          std::unique_lock<ov::platform::WaitLock>& lock, Clock::time_point start) {
    // Parking costs a wake-up on each side that is a good part of a loopback round trip, so a
    // waiter whose responses have lately come quickly first watches for its response for at most
    // kMaxSpin; one whose server is slower parks at once.
    const auto recent =
        std::chrono::nanoseconds(m_recentRoundTripNs.load(std::memory_order_relaxed));
    if (recent >= kMaxSpin) return false;
    const Clock::time_point until = start + kMaxSpin;
    lock.unlock();
    bool done = waiter.isDone || waiter.isAborted;
    while (!done && Clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        done = waiter.isDone || waiter.isAborted;
    }
    lock.lock();
    return done;
}

void WaiterTable::noteRoundTrip(Clock::duration sample) {
    // A rough running mean (1/8 weight to the new sample); races between waiters only blur it.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sample).count();
    const std::int64_t old = m_recentRoundTripNs.load(std::memory_order_relaxed);
    m_recentRoundTripNs.store(old - old / 8 + ns / 8, std::memory_order_relaxed);
}

}  // namespace ov::ipc
