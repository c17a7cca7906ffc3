#pragma once
// The requests of one client that wait for their responses. A response carries no reference to
// its request but the message identifier, so the table also keeps the order of the wire in
// mind: a server acknowledges a request before it handles it, and handles its requests one at
// a time, so a response that arrives before the acknowledgement of the request now waiting,
// while an earlier request of that identifier went unanswered, is that earlier request's late
// answer and not this one's.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"
#include "platform/ipc/wait_condition.h"

namespace ov::ipc {

// One waiting request.
struct IPC_PENDING_REQUEST {
    // The platform's own kind, as parking and waking here is on every round trip.
    ov::platform::WaitLock mutex;
    ov::platform::WaitCondition cond;
    std::atomic<bool> isDone{false};
    std::atomic<bool> isAborted{false};  // the link ended while the request waited
    // Set under `mutex` when the wait has ended without a response: a response that comes
    // after that is a late one and goes the way of every unclaimed response.
    bool givenUp = false;
    IPC_MESSAGE response;
    // Guarded by the table's lock: the request's sequence number and whether the server has
    // acknowledged it.
    std::uint16_t requestSeq = 0;
    bool acked = false;
    bool lateTaken = false;  // a response came after the wait gave up and went elsewhere
};

class WaiterTable {
public:
    using Clock = std::chrono::steady_clock;

    WaiterTable();
    WaiterTable(const WaiterTable&) = delete;
    WaiterTable& operator=(const WaiterTable&) = delete;

    // Enters a waiter for request `id` whose datagram carries `seq`, runs `send(leads)` (which
    // returns OV_S_OK once the request is queued; `leads` tells that this caller will read for
    // the engine, see below), and waits for min(timeoutSeconds, 300) seconds; a
    // timeout of 0 does not wait at all, so its response always comes late.
    // OV_S_OK with `response` filled; OV_E_TIMEOUT; OV_E_INVALID_STATE when the link ended under
    // the wait; OV_E_FAIL when the request was not queued, no waiter could be made, or another
    // request of `id` already waits (that one is left alone).
    // `lead(until, done)` may read for the engine while the request waits (CIPCCommonImpl::Lead):
    // it returns true when it read, done() telling whether the wait has ended.
    template <typename Send, typename Lead>
    OV_STATUSCODE Call(std::uint32_t id, std::uint16_t seq, unsigned int timeoutSeconds,
                       IPC_MESSAGE& response, Send&& send, Lead&& lead) {
        OV_STATUSCODE result = OV_E_FAIL;
        IPC_PENDING_REQUEST* waiter = enter(id, seq, result);
        if (waiter == nullptr) return result;
        const Clock::time_point start = Clock::now();
        // Reading for the engine saves the waiting caller a wake but costs the receiver thread
        // one more (it must take what the caller read): a gain while the machine has threads to
        // spare, a loss when many callers wait at once. So only a caller that is the process's
        // only waiter leads.
        const bool aloneInProcess = waitersInProcess.fetch_add(1) == 0;
        const WaiterCount counted;
        const bool leads = timeoutSeconds != 0 && aloneInProcess;
        {
            // Held from before the send until the wait begins, so that a zero timeout never
            // sees its response; the receiver hands a response over under this lock.
            std::unique_lock<ov::platform::WaitLock> lock(waiter->mutex);
            if (send(leads) != OV_S_OK) {
                result = OV_E_FAIL;
            } else {
                bool led = false;
                if (leads) {
                    lock.unlock();
                    led = lead(start + leadSpan(timeoutSeconds),
                               [waiter] { return waiter->isDone || waiter->isAborted; });
                    lock.lock();
                }
                result = await(*waiter, lock, start, timeoutSeconds, !led, response);
            }
        }
        leave(id, start, timeoutSeconds, result);
        return result;
    }

    // Receiver thread: the server acknowledged the datagram `seq` of message `id`.
    void NoteAck(std::uint32_t id, std::uint16_t seq);
    // Receiver thread: gives the response `received` (read in place from the `length` bytes at
    // `data`) to the request that waits for it; false when it is for no waiting request (none
    // waits, the wait has just given up, or it is an earlier request's late answer).
    bool HandOver(const DatagramView& received, const char* data, std::size_t length);
    // The link ended: every waiting request ends at once, and late answers owed by the old
    // link are forgotten.
    void AbortAll();

private:
    static std::atomic<int> waitersInProcess;
    struct WaiterCount {
        WaiterCount() = default;
        WaiterCount(const WaiterCount&) = delete;
        WaiterCount& operator=(const WaiterCount&) = delete;
        ~WaiterCount() { waitersInProcess.fetch_sub(1); }
    };
    using PendingTable = std::unordered_map<std::uint32_t, std::unique_ptr<IPC_PENDING_REQUEST>>;

    IPC_PENDING_REQUEST* enter(std::uint32_t id, std::uint16_t seq, OV_STATUSCODE& status);
    OV_STATUSCODE await(IPC_PENDING_REQUEST& waiter, std::unique_lock<ov::platform::WaitLock>& lock,
                        Clock::time_point start, unsigned int timeoutSeconds, bool spin,
                        IPC_MESSAGE& response);
    // How long a waiting caller reads for the engine before it leaves that to the loop.
    static Clock::duration leadSpan(unsigned int timeoutSeconds);
    void leave(std::uint32_t id, Clock::time_point start, unsigned int timeoutSeconds,
               OV_STATUSCODE result);
    // Watches `waiter` (whose lock `lock` holds) briefly without the lock; true when it
    // finished meanwhile. The lock is held again on return.
    bool spinFor(IPC_PENDING_REQUEST& waiter, std::unique_lock<ov::platform::WaitLock>& lock,
                 Clock::time_point start);
    void noteRoundTrip(Clock::duration sample);

    std::mutex m_mutex;  // pending, spare, owed, and each waiter's requestSeq and acked
    PendingTable m_pending;
    // Entries of finished waits kept with their waiter, so that a request in steady use takes
    // no allocation for its table entry or its waiter.
    std::vector<PendingTable::node_type> m_spare;
    // Per message identifier, the answers still owed to requests whose wait ended without one.
    std::unordered_map<std::uint32_t, std::uint32_t> m_owed;
    std::atomic<std::int64_t> m_recentRoundTripNs{0};  // how long responses took lately
};

}  // namespace ov::ipc
