/*
 * Gives C callers the shared VPN state through two kinds of handle. A reader is started when
 * created, copies the state out as bytes and can forward change notices to one callback. A writer
 * replaces the whole state under an inter-process lock and then signals an event. Each handle owns
 * its parts and is given up through its destroy function.
 */
#include <memory>

#include "capi/capi_support.h"
#include "ovruntime/vpnstate.h"

namespace {

// Any role but the writer's reads.
constexpr auto kReaderRole = static_cast<INTER_PROCESS_ROLE>(0);

class ChangeBridge final : public IVpnStateChangeObserver {
public:
    ChangeBridge(void(OV_CALL* onChange)(void*), void* context)
        : m_onChange(onChange), m_context(context) {}
    // Needs no null check, as ov_vpn_reader_observe refuses a null callback before it makes a
    // bridge.
    void OnVpnStateChange() override { m_onChange(m_context); }

private:
    void(OV_CALL* m_onChange)(void*);
    void* m_context;
};

}  // namespace

// C callers size their buffers by the constant, so a change in the struct's size must stop the
// build until both agree.
static_assert(OV_VPN_STATE_SIZE == sizeof(VPNSharedState));

// The observer is declared first so that it outlives the reader whose thread calls it.
struct ov_vpn_reader {
    // Null until a registration succeeds, which is how a second observe call is recognised.
    std::unique_ptr<ChangeBridge> observer;
    std::unique_ptr<CInterModuleVPNStateReader> reader;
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

std::int32_t OV_CALL ov_vpn_reader_create(ov_vpn_reader** reader) {
    if (reader == nullptr) return OV_E_INVALID_PARAMETER;
    *reader = nullptr;
    return ov::capi::Guarded([&] {
        auto handle = std::make_unique<ov_vpn_reader>();
        bool ok = false;
        // The constructor reports failure through ok, so it has to be tested before Start is
        // called.
        handle->reader = std::make_unique<CInterModuleVPNStateReader>(ok, kReaderRole);
        if (!ok) return static_cast<std::int32_t>(OV_E_FAIL);
        const OV_STATUSCODE status = handle->reader->Start();
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        *reader = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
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

std::int32_t OV_CALL ov_vpn_reader_observe(ov_vpn_reader* reader,
                                           void(OV_CALL* on_change)(void* context), void* context) {
    if (reader == nullptr || on_change == nullptr) return OV_E_INVALID_PARAMETER;
    // A reader takes one callback for its lifetime; to use another, destroy the reader and create
    // a new one.
    if (reader->observer != nullptr) return OV_E_ALREADY_REGISTERED;
    return ov::capi::Guarded([&] {
        auto observer = std::make_unique<ChangeBridge>(on_change, context);
        const OV_STATUSCODE status =
            reader->reader->RegisterForVpnStateChangeNotification(observer.get());
        // The reader was given a raw pointer, so the bridge must be kept once registered. After a
        // failure it is freed on return, and observe may be tried again.
        if (status == OV_S_OK) reader->observer = std::move(observer);
        return status;
    });
}

void OV_CALL ov_vpn_reader_destroy(ov_vpn_reader* reader) {
    if (reader == nullptr) return;
    // Stopped while the bridge is still alive, before the delete takes both apart.
    reader->reader->Stop();
    delete reader;
}

std::int32_t OV_CALL ov_vpn_writer_create(ov_vpn_writer** writer) {
    if (writer == nullptr) return OV_E_INVALID_PARAMETER;
    *writer = nullptr;
    return ov::capi::Guarded([&] {
        auto handle = std::make_unique<ov_vpn_writer>();
        bool ok = false;
        handle->owner =
            std::make_unique<CInterModuleVPNStateReaderWriter>(ok, INTER_PROCESS_ROLE_WRITER);
        if (!ok) return static_cast<std::int32_t>(OV_E_FAIL);
        // Opened after the owner, which claims the writer role; these three objects use the other
        // role. The flag ok is reused here for the region's result.
        handle->region = std::make_unique<CSharedMemory>(kReaderRole, ok);
        handle->lock = std::make_unique<CInterProcessSync>(kReaderRole);
        handle->event = std::make_unique<CInterProcessSync>(kReaderRole);
        // The checks run left to right and end at the first failure, and the handle then frees
        // whatever was already made.
        if (!ok || !handle->lock->initLock() || !handle->event->initEvent())
            return static_cast<std::int32_t>(OV_E_FAIL);
        *writer = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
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
