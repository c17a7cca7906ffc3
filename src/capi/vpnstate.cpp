#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/vpnstate.h"

namespace {

// Any role but the writer's reads.
constexpr auto kReaderRole = static_cast<INTER_PROCESS_ROLE>(0);

using ChangeFn = void(OV_CALL*)(void*);

class ChangeBridge final : public IVpnStateChangeObserver {
public:
    ChangeBridge(ChangeFn onChange, void* context) : m_onChange(onChange), m_context(context) {}
    void OnVpnStateChange() override { m_onChange(m_context); }
    bool Is(ChangeFn onChange, void* context) const {
        return m_onChange == onChange && m_context == context;
    }

private:
    ChangeFn m_onChange;
    void* m_context;
};

INTER_PROCESS_ROLE Role(std::int32_t role) {
    return static_cast<INTER_PROCESS_ROLE>(role);
}

std::int32_t Result(bool ok, std::int32_t failure = OV_E_FAIL) {
    return ok ? static_cast<std::int32_t>(OV_S_OK) : failure;
}

// An open that succeeded sets what the handle holds; one that failed keeps what it held before.
std::int32_t Latched(bool ok, bool& holds) {
    holds = holds || ok;
    return Result(ok);
}

// A call on `sync`'s object: its status, or the null handle's.
template <class Call>
std::int32_t OnSync(ov_vpn_sync* sync, Call&& call) {
    if (sync == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return call(*sync); });
}

// A call on an object the handle does not hold still goes to the library, which logs it.
std::int32_t Outcome(bool ok, bool held, std::int32_t failure = OV_E_FAIL) {
    return Result(ok, held ? failure : static_cast<std::int32_t>(OV_E_INVALID_STATE));
}

// A new handle for `out` once `make` has set it up (true); none when it could not.
template <class Handle, class Make>
std::int32_t Create(Handle** out, Make&& make) {
    if (out == nullptr) return OV_E_INVALID_PARAMETER;
    *out = nullptr;
    return ov::capi::Guarded([&] {
        auto handle = std::make_unique<Handle>();
        if (!make(*handle)) return static_cast<std::int32_t>(OV_E_FAIL);
        *out = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

// Makes the owner or reader of `role` into `slot`; whether its region could be opened.
template <class Object>
bool Opened(std::unique_ptr<Object>& slot, std::int32_t role) {
    bool ok = false;
    slot = std::make_unique<Object>(ok, Role(role));
    return ok;
}

}  // namespace

static_assert(OV_VPN_STATE_SIZE == sizeof(VPNSharedState));
static_assert(static_cast<int>(OV_VPN_ROLE_WRITER) == static_cast<int>(INTER_PROCESS_ROLE_WRITER));

// Which object the handle holds, so that a call on one it lacks says so.
struct ov_vpn_sync {
    std::unique_ptr<CInterProcessSync> sync;
    bool lock = false;
    bool event = false;
};

// What a failed read or write of the region means: a mapped region with its lock did not get the
// lock in time. A removed region closed its lock for good.
struct ov_vpn_region {
    std::unique_ptr<CSharedMemory> region;
    bool mapped = false;
    bool lockOpen = true;

    std::int32_t LockFailure() const {
        return lockOpen ? static_cast<std::int32_t>(OV_E_TIMEOUT) : OV_E_INVALID_STATE;
    }
};

struct ov_vpn_owner {
    std::unique_ptr<CInterModuleVPNStateReaderWriter> owner;
};

// The observers' bridges are declared first so that they outlive the reader whose thread calls
// them. A bridge is made once per pair and kept until the reader goes, as a call of it may be
// under way on the reader's thread while another thread removes it.
struct ov_vpn_reader {
    std::mutex bridgesMutex;
    std::vector<std::unique_ptr<ChangeBridge>> bridges;
    std::atomic<bool> observed{false};  // ov_vpn_reader_observe's one observer was given
    std::unique_ptr<CInterModuleVPNStateReader> reader;
    std::atomic<bool> running{false};  // between a successful start and a stop (any thread)

    // The pair's bridge; one made for it when `make` says so, else null when there is none.
    ChangeBridge* Bridge(ChangeFn onChange, void* context, bool make) {
        const std::lock_guard<std::mutex> guard(bridgesMutex);
        for (auto& bridge : bridges)
            if (bridge->Is(onChange, context)) return bridge.get();
        if (!make) return nullptr;
        bridges.push_back(std::make_unique<ChangeBridge>(onChange, context));
        return bridges.back().get();
    }
};

// The owner that made the region the writer's, and the region, lock and event it publishes with.
struct ov_vpn_writer {
    // Members are destroyed in reverse order, so the event, lock and region go before the owner.
    std::unique_ptr<CInterModuleVPNStateReaderWriter> owner;
    std::unique_ptr<CSharedMemory> region;
    std::unique_ptr<CInterProcessSync> lock;
    std::unique_ptr<CInterProcessSync> event;
};

extern "C" {

std::int32_t OV_CALL ov_vpn_initial_state(std::uint8_t* buf, std::size_t cap, std::size_t* len) {
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        auto state = std::make_unique<VPNSharedState>();
        OvInitialVPNState(*state);
        return ov::capi::CopyBytes(state.get(), sizeof *state, buf, cap, len);
    });
}

// ---- the named lock and change event

std::int32_t OV_CALL ov_vpn_sync_create(std::int32_t role, ov_vpn_sync** sync) {
    return Create(sync, [&](ov_vpn_sync& made) {
        made.sync = std::make_unique<CInterProcessSync>(Role(role));
        return true;
    });
}

std::int32_t OV_CALL ov_vpn_sync_init_lock(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) { return Latched(s.sync->initLock(), s.lock); });
}

std::int32_t OV_CALL ov_vpn_sync_init_event(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) { return Latched(s.sync->initEvent(), s.event); });
}

std::int32_t OV_CALL ov_vpn_sync_lock(ov_vpn_sync* sync) {
    return OnSync(sync,
                  [](ov_vpn_sync& s) { return Outcome(s.sync->Lock(), s.lock, OV_E_TIMEOUT); });
}

std::int32_t OV_CALL ov_vpn_sync_unlock(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) { return Outcome(s.sync->Unlock(), s.lock); });
}

std::int32_t OV_CALL ov_vpn_sync_wait(ov_vpn_sync* sync, std::uint32_t timeout_ms) {
    return OnSync(sync, [&](ov_vpn_sync& s) {
        return Outcome(s.sync->Wait(timeout_ms), s.event, OV_E_TIMEOUT);
    });
}

std::int32_t OV_CALL ov_vpn_sync_signal(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) { return Outcome(s.sync->Signal(), s.event); });
}

std::int32_t OV_CALL ov_vpn_sync_signal_all(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) { return Outcome(s.sync->SignalAll(), s.event); });
}

std::int32_t OV_CALL ov_vpn_sync_unlink(ov_vpn_sync* sync) {
    return OnSync(sync, [](ov_vpn_sync& s) {
        s.lock = s.event = false;
        return Result(s.sync->Unlink());
    });
}

std::int32_t OV_CALL ov_vpn_sync_name(const ov_vpn_sync* sync, char* buf, std::size_t cap,
                                      std::size_t* len) {
    if (sync == nullptr || len == nullptr || (buf == nullptr && cap != 0))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        return ov::capi::CopyText(ov::foundation::WideToUtf8(sync->sync->objectName()), buf, cap,
                                  len);
    });
}

void OV_CALL ov_vpn_sync_destroy(ov_vpn_sync* sync) {
    delete sync;
}

// ---- the named shared region

std::int32_t OV_CALL ov_vpn_region_create(std::int32_t role, ov_vpn_region** region) {
    return Create(region, [&](ov_vpn_region& made) {
        bool ok = false;
        made.region = std::make_unique<CSharedMemory>(Role(role), ok);
        made.mapped = ok;
        return ok;
    });
}

std::int32_t OV_CALL ov_vpn_region_init(ov_vpn_region* region) {
    if (region == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded(
        [&] { return Latched(region->region->InitSharedMemory(), region->mapped); });
}

std::int32_t OV_CALL ov_vpn_region_read(ov_vpn_region* region, std::uint8_t* buf, std::size_t cap,
                                        std::size_t* len) {
    if (region == nullptr || len == nullptr || (buf == nullptr && cap != 0))
        return OV_E_INVALID_PARAMETER;
    if (cap < CSharedMemory::kDataSize) {
        *len = CSharedMemory::kDataSize;
        return OV_E_BUFFER_TOO_SMALL;
    }
    return ov::capi::Guarded([&] {
        // Any capacity above the record's (which is all that is copied): the size is left alone
        // only when the lock was not taken, and set to the record's on every other outcome.
        unsigned int size = CSharedMemory::kDataSize + 1;
        const bool ok = region->region->ReadSharedMemory(size, buf);
        if (size == CSharedMemory::kDataSize + 1) return region->LockFailure();
        *len = size;
        return Result(ok);
    });
}

std::int32_t OV_CALL ov_vpn_region_write(ov_vpn_region* region, const std::uint8_t* data,
                                         std::size_t len) {
    if (region == nullptr || data == nullptr || len != CSharedMemory::kDataSize)
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        unsigned int size = CSharedMemory::kDataSize;
        if (region->region->WriteToSharedMemory(data, size)) return Result(true);
        return region->mapped || !region->lockOpen ? region->LockFailure() : OV_E_FAIL;
    });
}

std::int32_t OV_CALL ov_vpn_region_remove(ov_vpn_region* region) {
    if (region == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const bool ok = region->region->RemoveSharedMemory();
        region->mapped = region->mapped && !ok;
        region->lockOpen = false;
        return Result(ok);
    });
}

std::int32_t OV_CALL ov_vpn_region_detach(ov_vpn_region* region) {
    if (region == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const bool ok = region->region->detachSharedMemory();
        region->mapped = region->mapped && !ok;
        return Result(ok);
    });
}

std::int32_t OV_CALL ov_vpn_region_created(const ov_vpn_region* region, std::int32_t* created) {
    if (region == nullptr || created == nullptr) return OV_E_INVALID_PARAMETER;
    *created = region->region->createdRegion() ? 1 : 0;
    return OV_S_OK;
}

void OV_CALL ov_vpn_region_destroy(ov_vpn_region* region) {
    delete region;
}

// ---- the region's owner

std::int32_t OV_CALL ov_vpn_owner_create(std::int32_t role, ov_vpn_owner** owner) {
    return Create(owner, [&](ov_vpn_owner& made) { return Opened(made.owner, role); });
}

std::int32_t OV_CALL ov_vpn_owner_refresh(ov_vpn_owner* owner) {
    if (owner == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Result(owner->owner->GetCurrentState()); });
}

void OV_CALL ov_vpn_owner_destroy(ov_vpn_owner* owner) {
    delete owner;
}

// ---- the reader

// The C reader of ovruntime.h: opened in the reader's role and started.
std::int32_t OV_CALL ov_vpn_reader_create(ov_vpn_reader** reader) {
    const std::int32_t status = ov_vpn_reader_open(kReaderRole, reader);
    if (status != OV_S_OK) return status;
    const std::int32_t started = ov_vpn_reader_start(*reader);
    if (started == OV_S_OK) return started;
    ov_vpn_reader_destroy(*reader);
    *reader = nullptr;
    return started;
}

std::int32_t OV_CALL ov_vpn_reader_open(std::int32_t role, ov_vpn_reader** reader) {
    return Create(reader, [&](ov_vpn_reader& made) { return Opened(made.reader, role); });
}

std::int32_t OV_CALL ov_vpn_reader_start(ov_vpn_reader* reader) {
    if (reader == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        // Set before the thread starts: a callback of it may destroy the reader before Start
        // returns here.
        const bool was = reader->running.exchange(true);
        const OV_STATUSCODE status = reader->reader->Start();
        if (status != OV_S_OK) reader->running = was;
        return status;
    });
}

std::int32_t OV_CALL ov_vpn_reader_stop(ov_vpn_reader* reader) {
    if (reader == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        const OV_STATUSCODE status = reader->reader->Stop();
        reader->running = false;
        return status;
    });
}

std::int32_t OV_CALL ov_vpn_reader_read(ov_vpn_reader* reader, std::uint8_t* buf, std::size_t cap,
                                        std::size_t* len) {
    if (reader == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        auto state = std::make_unique<VPNSharedState>();
        // The state is read into a private copy first; the caller's buffer, capacity and length
        // are then left to CopyBytes.
        reader->reader->GetVPNState(*state);
        return ov::capi::CopyBytes(state.get(), sizeof *state, buf, cap, len);
    });
}

std::int32_t OV_CALL ov_vpn_reader_add_observer(ov_vpn_reader* reader, ChangeFn on_change,
                                                void* context) {
    if (reader == nullptr || on_change == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        return reader->reader->RegisterForVpnStateChangeNotification(
            reader->Bridge(on_change, context, true));
    });
}

std::int32_t OV_CALL ov_vpn_reader_remove_observer(ov_vpn_reader* reader, ChangeFn on_change,
                                                   void* context) {
    if (reader == nullptr || on_change == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        ChangeBridge* bridge = reader->Bridge(on_change, context, false);
        if (bridge == nullptr) return static_cast<std::int32_t>(OV_S_OK);
        return static_cast<std::int32_t>(
            reader->reader->DeRegisterForVpnStateChangeNotification(bridge));
    });
}

std::int32_t OV_CALL ov_vpn_reader_observe(ov_vpn_reader* reader, ChangeFn on_change,
                                           void* context) {
    if (reader == nullptr || on_change == nullptr) return OV_E_INVALID_PARAMETER;
    // Marked before the callback can run, as it may destroy the reader.
    if (reader->observed.exchange(true)) return OV_E_ALREADY_REGISTERED;
    const std::int32_t status = ov_vpn_reader_add_observer(reader, on_change, context);
    if (status != OV_S_OK) reader->observed = false;
    return status;
}

std::int32_t OV_CALL ov_vpn_reader_refresh(ov_vpn_reader* reader) {
    if (reader == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return Result(reader->reader->GetCurrentState()); });
}

void OV_CALL ov_vpn_reader_destroy(ov_vpn_reader* reader) {
    if (reader == nullptr) return;
    reader->reader->Stop();
    // From a callback the thread goes on through the rest of this notification's observers once
    // it returns: none of them may be called, as their bridges go with the reader.
    for (auto& bridge : reader->bridges)
        reader->reader->DeRegisterForVpnStateChangeNotification(bridge.get());
    delete reader;
}

// ---- the writer

std::int32_t OV_CALL ov_vpn_writer_create(ov_vpn_writer** writer) {
    return Create(writer, [&](ov_vpn_writer& made) {
        if (!Opened(made.owner, INTER_PROCESS_ROLE_WRITER)) return false;
        bool ok = false;
        made.region = std::make_unique<CSharedMemory>(kReaderRole, ok);
        made.lock = std::make_unique<CInterProcessSync>(kReaderRole);
        made.event = std::make_unique<CInterProcessSync>(kReaderRole);
        return ok && made.lock->initLock() && made.event->initEvent();
    });
}

std::int32_t OV_CALL ov_vpn_writer_publish(ov_vpn_writer* writer, const std::uint8_t* state,
                                           std::size_t len) {
    if (writer == nullptr || state == nullptr || len != sizeof(VPNSharedState))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        // Nothing has been written when this returns, so the caller may publish the same state
        // again.
        if (!writer->lock->Lock()) return OV_E_TIMEOUT;
        unsigned int size = sizeof(VPNSharedState);
        const bool written = writer->region->WriteToSharedMemory(state, size);
        // Released before the signal, so that readers woken by it do not run into a lock this call
        // still holds, and released whether or not the write worked.
        writer->lock->Unlock();
        if (!written) return OV_E_FAIL;
        // Signalled only after a successful write. If the signal itself fails, the call returns
        // OV_E_FAIL although the new state is already in the region.
        return writer->event->SignalAll() ? OV_S_OK : OV_E_FAIL;
    });
}

void OV_CALL ov_vpn_writer_destroy(ov_vpn_writer* writer) {
    delete writer;
}

}  // extern "C"
