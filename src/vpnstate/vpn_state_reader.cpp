#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "foundation/guarded_status.h"
#include "ovruntime/logger.h"
#include "ovruntime/vpnstate.h"
#include "platform/foundation/thread_local.h"
#include "vpnstate/reader_core.h"
#include "vpnstate/shared_memory_core.h"

// The record crosses process boundaries and is copied with memcpy, so it must stay a type for
// which a plain byte copy is valid.
static_assert(std::is_trivially_copyable_v<VPNSharedState>);

namespace {

constexpr unsigned long kEventWaitMs = 500;
// After a start or a change the reader looks at the region's write count again soon, then less
// often up to kEventWaitMs: a pulse only reaches the waiters of its moment, so a write made
// just before the wait is in place is found by the count instead.
constexpr unsigned long kFirstLookMs = 2;

// The reader whose thread is the calling thread, if any (Stop must not wait for itself).
OV_THREAD_LOCAL_NODEBUG thread_local const CInterModuleVPNStateReader* tl_runningReader = nullptr;
// Caps the repeat rounds after one wake-up, giving at most eleven notifications in all, so a
// writer that changes the record constantly cannot keep the thread away from its outer loop.
constexpr int kMaxExtraNotifications = 10;

// The observer's OnVpnStateChange bound to its pointer. Written out instead of boost::bind,
// whose operator== cannot be compared in C++20, because deregistration finds slots by equality.
struct ObserverSlot {
    IVpnStateChangeObserver* observer;
    void operator()() const { observer->OnVpnStateChange(); }
    bool operator==(const ObserverSlot&) const = default;
};

// Logged once the read lock is released.
void LogUnreadable(unsigned int size) {
    OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReaderWriter::GetCurrentState",
           "Unable to read from the memory location, buff size required = %u", size);
}

}  // namespace

// The whole record is cleared first, so that fields not set below, and any padding, have defined
// bytes when a writer publishes it.
void OvInitialVPNState(VPNSharedState& state) {
    std::memset(&state, 0, sizeof state);
    state.field0 = 1;
    state.field3 = 2;
    state.details.field0 = 4;
    state.details.field1 = 5;
    state.details.field3 = 5;
}

// Failure is reported through success, which turns true only at the very end. After an early
// return the buffer and the shared memory object still exist, so later calls fail with a log entry
// instead of meeting a null pointer.
CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter(bool& success,
                                                                   INTER_PROCESS_ROLE role)
    : m_core(std::make_unique<Core>()) {
    m_core->stateBuffer = std::make_unique<VPNSharedState>();
    m_core->writer = role == INTER_PROCESS_ROLE_WRITER;
    OvInitialVPNState(*m_core->stateBuffer);
    success = false;
    bool ok = false;
    m_core->sharedMemory = std::make_unique<CSharedMemory>(role, ok);
    if (!ok) {
        OV_LOG(LOG_LEVEL_ERROR,
               "CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter",
               "CSharedMemory failed");
        return;
    }
    // Only a writer publishes the initial state, replacing whatever record an existing region
    // holds. A reader leaves the region as it found it.
    if (m_core->writer) {
        unsigned int size = sizeof(VPNSharedState);
        if (!m_core->sharedMemory->WriteToSharedMemory(m_core->stateBuffer.get(), size)) {
            OV_LOG(LOG_LEVEL_ERROR,
                   "CInterModuleVPNStateReaderWriter::CInterModuleVPNStateReaderWriter",
                   "Unable to write initial state to the shared memory, buff size required = %u",
                   size);
            return;
        }
    }
    success = true;
}

// A writer removes its mapping explicitly here; for other roles the destructor of the shared
// memory object does so.
CInterModuleVPNStateReaderWriter::~CInterModuleVPNStateReaderWriter() {
    if (m_core->writer && m_core->sharedMemory && !m_core->sharedMemory->RemoveSharedMemory())
        OV_LOG(LOG_LEVEL_ERROR,
               "CInterModuleVPNStateReaderWriter::~CInterModuleVPNStateReaderWriter",
               "Failed to erase shared memory and its resources permanently");
}

bool CInterModuleVPNStateReaderWriter::GetCurrentState() {
    unsigned int size = 0;
    bool read = false;
    {
        const std::lock_guard<std::mutex> reading(m_core->readMutex);
        read = m_core->readLocked(size);
    }
    if (!read) {
        LogUnreadable(size);
        return false;
    }
    return true;
}

// The base constructor alone decides success; the reader's own state is set up either way, so the
// object can be destroyed normally.
CInterModuleVPNStateReader::CInterModuleVPNStateReader(bool& success, INTER_PROCESS_ROLE role)
    : CInterModuleVPNStateReaderWriter(success, role), m_reader(std::make_unique<ReaderCore>()) {
    m_reader->currentState = std::make_unique<VPNSharedState>();
    m_reader->role = role;
    OvInitialVPNState(*m_reader->currentState);
}

CInterModuleVPNStateReader::~CInterModuleVPNStateReader() {
    if (tl_runningReader == this && m_reader->thread.joinable()) {
        // Destroyed from one of its observers: the thread cannot wait for itself, so it takes
        // the reader's own state over and frees it once the observer has returned.
        m_reader->stop.store(true);
        m_reader->thread.detach();
        m_reader->orphaned.store(true);
        (void)m_reader.release();
        return;
    }
    // The thread uses everything below, so it must have ended before any of it goes.
    Stop();
    m_reader->changeEvent.reset();
    m_reader->changeSignal.disconnect_all_slots();
}

OV_STATUSCODE CInterModuleVPNStateReader::Start() {
    if (m_reader->started) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::Start",
               "The reader was already started");
        return OV_E_ALREADY_STARTED;
    }
    if (m_reader->stop.load()) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::Start", "The reader was stopped");
        return OV_E_INVALID_STATE;
    }
    try {
        auto changeEvent = std::make_unique<CInterProcessSync>(m_reader->role);
        if (!changeEvent->initEvent()) {
            OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::Start",
                   "Unable to initialize the named event");
            return OV_E_FAIL;
        }
        m_reader->changeEvent = std::move(changeEvent);
        if (readCurrentVpnState() != OV_S_OK)
            OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::Start",
                   "Unable to fetch the current VPN state");
        const std::lock_guard<std::mutex> starting(m_reader->startMutex);
        m_reader->thread = std::thread(&CInterModuleVPNStateReader::thread_Proc, this);
        m_reader->started = true;
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::Start",
               "Unable to start the reader thread - %s", e.what());
        m_reader->changeEvent.reset();
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

OV_STATUSCODE CInterModuleVPNStateReader::Stop() {
    m_reader->stop.store(true);
    // From an observer (on the reader thread itself) the flag alone ends the thread once the
    // observer returns; joining there would wait for ourselves. A host's Stop after that one
    // still waits, so that no observer runs once it returns. A thread already joined is not
    // joinable, so a repeated Stop returns at once.
    if (tl_runningReader != this && m_reader->thread.joinable()) m_reader->thread.join();
    return OV_S_OK;
}

OV_STATUSCODE CInterModuleVPNStateReader::RegisterForVpnStateChangeNotification(
    IVpnStateChangeObserver* observer) {
    if (observer == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::RegisterForVpnStateChangeNotification",
               "Bad Parameter Passed, Slot to be signalled NULL");
        return OV_E_FAIL;
    }
    return ov::foundation::GuardedStatus(
        LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::RegisterForVpnStateChangeNotification",
        "Failed to connect the signal to the passed slot as",
        [&] { m_reader->changeSignal.connect(ObserverSlot{observer}, boost::signals2::at_back); });
}

OV_STATUSCODE CInterModuleVPNStateReader::DeRegisterForVpnStateChangeNotification(
    IVpnStateChangeObserver* observer) {
    if (observer == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR,
               "CInterModuleVPNStateReader::DeRegisterForVpnStateChangeNotification",
               "Bad Parameter Passed, Slot to be signalled NULL");
        return OV_E_FAIL;
    }
    return ov::foundation::GuardedStatus(
        LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::DeRegisterForVpnStateChangeNotification",
        "Failed to disconnect the signal to the passed slot as",
        [&] { m_reader->changeSignal.disconnect(ObserverSlot{observer}); });
}

// The copy is made under the mutex, so it comes from a single read. Observers may call this, since
// the mutex is not held while they run.
void CInterModuleVPNStateReader::GetVPNState(VPNSharedState& state) {
    const std::lock_guard<std::mutex> guard(m_reader->currentMutex);
    std::memcpy(&state, m_reader->currentState.get(), sizeof state);
}

OV_STATUSCODE CInterModuleVPNStateReader::readCurrentVpnState() {
    // The read and the swap under one hold of readMutex: a host's GetCurrentState between
    // them would otherwise overwrite the record about to become the current one.
    unsigned int size = 0;
    bool read = false;
    {
        const std::lock_guard<std::mutex> reading(m_core->readMutex);
        read = m_core->readLocked(size);
        if (read) {
            m_reader->currentCount = m_core->sharedMemory->m_core->lastReadCount();
            const std::lock_guard<std::mutex> guard(m_reader->currentMutex);
            m_reader->currentState.swap(m_core->stateBuffer);
        }
    }
    if (!read) {
        LogUnreadable(size);
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::readCurrentVpnState",
               "Unable to fetch the current network state");
        return OV_E_FAIL;
    }
    return OV_S_OK;
}

void CInterModuleVPNStateReader::notifyObservers() {
    // An observer's exception must not end the thread (and with it the process); the others
    // registered after it are skipped for this notification only. The reader itself may be
    // gone once the signal returns (an observer destroyed it): nothing after it uses `this`.
    try {
        m_reader->changeSignal();
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::thread_Proc",
               "An observer failed to handle the change - %s", e.what());
    } catch (...) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::thread_Proc",
               "An observer failed to handle the change");
    }
}

bool CInterModuleVPNStateReader::missedWrite() {
    const CSharedMemory::Core& region = *m_core->sharedMemory->m_core;
    const std::uint32_t count = region.writeCount();
    // Odd: a write is under way (or a writer died in one, which a read reports); look later.
    return (count & 1U) == 0 && count != m_reader->currentCount;
}

void CInterModuleVPNStateReader::thread_Proc() {
    tl_runningReader = this;
    ReaderCore* const reader = m_reader.get();
    { const std::lock_guard<std::mutex> started(reader->startMutex); }
    // The leading bytes of the record observers were last told about: only they are compared,
    // so only they are kept (saving a whole-record copy per notification).
    unsigned char lastNotified[kVpnStateChangeBytes];
    auto keepLeading = [&] {
        const std::lock_guard<std::mutex> guard(reader->currentMutex);
        std::memcpy(lastNotified, reader->currentState.get(), sizeof lastNotified);
    };
    keepLeading();
    unsigned long lookMs = kFirstLookMs;
    while (!reader->stop.load()) {
        while (!reader->changeEvent->initEvent() && !reader->stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(kEventWaitMs));
        if (reader->stop.load()) break;
        if (!reader->changeEvent->Wait(lookMs) && !missedWrite()) {
            lookMs = std::min(lookMs * 2, kEventWaitMs);
            continue;
        }
        if (readCurrentVpnState() != OV_S_OK) {
            OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::thread_Proc",
                   "VPN notified the state/tnd change but unable to read the change");
            lookMs = std::min(lookMs * 2, kEventWaitMs);
            continue;
        }
        lookMs = kFirstLookMs;
        keepLeading();
        if (!notifyAndSettle(reader, lastNotified)) return;
    }
}

bool CInterModuleVPNStateReader::notifyAndSettle(
    ReaderCore* reader, unsigned char (&lastNotified)[kVpnStateChangeBytes]) {
    // After each notification: an observer that destroyed the reader left the thread the owner
    // of `reader` and nothing else.
    auto notify = [&] {
        notifyObservers();
        if (!reader->orphaned.load()) return true;
        delete reader;
        return false;
    };
    if (!notify()) return false;
    // Changes the writer made while the observers ran are not pulsed again; look for them
    // in the leading bytes.
    for (int extra = 0; extra < kMaxExtraNotifications && !reader->stop.load();) {
        if (readCurrentVpnState() != OV_S_OK) {
            OV_LOG(LOG_LEVEL_ERROR, "CInterModuleVPNStateReader::thread_Proc",
                   "VPN notified the state/tnd change but unable to read the change");
            break;
        }
        {
            const std::lock_guard<std::mutex> guard(reader->currentMutex);
            if (std::memcmp(reader->currentState.get(), lastNotified, sizeof lastNotified) == 0)
                break;
            std::memcpy(lastNotified, reader->currentState.get(), sizeof lastNotified);
        }
        if (!notify()) return false;
        ++extra;
    }
    return true;
}
