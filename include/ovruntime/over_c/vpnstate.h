#pragma once
// The VPN state's classes of ovruntime/vpnstate.h over the C interface (see
// ovruntime/over_c/mode.h): each object holds the C handle of its kind (ovruntime/c/vpnstate.h).
// The program's IVpnStateChangeObserver is reached through a C callback with the observer as
// its context. An object whose C handle could not be made reports it through its constructor's
// `success` and fails every call after it. Standard C++17 only.
#include <cstring>
#include <string>

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

inline bool VpnOk(std::int32_t status) {
    return status == OV_S_OK;
}

// The observer's C callback. An exception it throws ends here: nothing crosses into the
// reader's thread, and the observers after it are still told.
struct VpnChangeBridge {
    static void OV_CALL Changed(void* context) {
        try {
            static_cast<IVpnStateChangeObserver*>(context)->OnVpnStateChange();
        } catch (...) {
        }
    }
};

}  // namespace ov::over_c

inline void OvInitialVPNState(VPNSharedState& state) {
    std::size_t len = 0;
    ov_vpn_initial_state(reinterpret_cast<std::uint8_t*>(&state), sizeof state, &len);
}

class CInterProcessSync final : public IProcessSync {
public:
    explicit CInterProcessSync(INTER_PROCESS_ROLE role) : m_role(role) {
        ov_vpn_sync_create(role, &m_handle);
    }
    ~CInterProcessSync() override { ov_vpn_sync_destroy(m_handle); }
    CInterProcessSync(const CInterProcessSync&) = delete;
    CInterProcessSync& operator=(const CInterProcessSync&) = delete;

    bool initLock() { return opened(ov_vpn_sync_init_lock(m_handle)); }

    bool Lock() override { return ov::over_c::VpnOk(ov_vpn_sync_lock(m_handle)); }
    bool Unlock() override { return ov::over_c::VpnOk(ov_vpn_sync_unlock(m_handle)); }
    // A wait beyond the C interface's 32 bits of milliseconds (some 49 days) is cut to them.
    bool Wait(unsigned long timeout) override {
        const std::uint32_t most = 0xFFFFFFFFu;
        const auto ms = timeout > most ? most : static_cast<std::uint32_t>(timeout);
        return ov::over_c::VpnOk(ov_vpn_sync_wait(m_handle, ms));
    }
    bool Signal() override { return ov::over_c::VpnOk(ov_vpn_sync_signal(m_handle)); }
    bool SignalAll() override { return ov::over_c::VpnOk(ov_vpn_sync_signal_all(m_handle)); }
    bool initEvent() override { return opened(ov_vpn_sync_init_event(m_handle)); }
    bool Unlink() override { return ov::over_c::VpnOk(ov_vpn_sync_unlink(m_handle)); }

    const std::wstring& objectName() const { return m_name; }
    INTER_PROCESS_ROLE role() const { return m_role; }

private:
    // After each open, successful or not, the name the library holds.
    bool opened(std::int32_t status) {
        std::string name;
        if (ov::over_c::FillText(name, [&](char* buf, std::size_t cap, std::size_t* len) {
                return ov_vpn_sync_name(m_handle, buf, cap, len);
            }) == OV_S_OK)
            m_name = ov::over_c::Widen(name);
        return ov::over_c::VpnOk(status);
    }

    INTER_PROCESS_ROLE m_role;
    ov_vpn_sync* m_handle = nullptr;
    std::wstring m_name;
};

class CSharedMemory final : public ISharedMemory {
public:
    static constexpr unsigned int kDataSize = sizeof(VPNSharedState);
    static constexpr unsigned int kPageSize = 4096;
    static constexpr unsigned int kRegionSize = (kDataSize + kPageSize - 1) / kPageSize * kPageSize;

    CSharedMemory(INTER_PROCESS_ROLE role, bool& success) {
        success = ov::over_c::VpnOk(ov_vpn_region_create(role, &m_handle));
    }
    ~CSharedMemory() { ov_vpn_region_destroy(m_handle); }
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    bool InitSharedMemory() override { return ov::over_c::VpnOk(ov_vpn_region_init(m_handle)); }
    // `size` becomes the record's size on every outcome but a lock not obtained, as the C
    // function leaves *len alone only then.
    bool ReadSharedMemory(unsigned int& size, void* buffer) override {
        std::size_t len = size;
        const std::int32_t status = ov_vpn_region_read(m_handle, static_cast<std::uint8_t*>(buffer),
                                                       buffer != nullptr ? size : 0, &len);
        size = static_cast<unsigned int>(len);
        return ov::over_c::VpnOk(status);
    }
    // A size that is not the record's, or a region not mapped, leaves `size` the record's.
    bool WriteToSharedMemory(const void* data, unsigned int& size) override {
        const std::int32_t status =
            ov_vpn_region_write(m_handle, static_cast<const std::uint8_t*>(data), size);
        if (status == OV_E_INVALID_PARAMETER || status == OV_E_FAIL) size = kDataSize;
        return ov::over_c::VpnOk(status);
    }
    bool RemoveSharedMemory() override { return ov::over_c::VpnOk(ov_vpn_region_remove(m_handle)); }
    bool detachSharedMemory() override { return ov::over_c::VpnOk(ov_vpn_region_detach(m_handle)); }

    bool createdRegion() const {
        std::int32_t created = 0;
        return ov_vpn_region_created(m_handle, &created) == OV_S_OK && created != 0;
    }

private:
    ov_vpn_region* m_handle = nullptr;
};

class CInterModuleVPNStateReaderWriter {
public:
    CInterModuleVPNStateReaderWriter(bool& success, INTER_PROCESS_ROLE role) {
        success = ov::over_c::VpnOk(ov_vpn_owner_create(role, &m_owner));
    }
    virtual ~CInterModuleVPNStateReaderWriter() { ov_vpn_owner_destroy(m_owner); }
    CInterModuleVPNStateReaderWriter(const CInterModuleVPNStateReaderWriter&) = delete;
    CInterModuleVPNStateReaderWriter& operator=(const CInterModuleVPNStateReaderWriter&) = delete;

    bool GetCurrentState() {
        if (m_reader != nullptr) return ov::over_c::VpnOk(ov_vpn_reader_refresh(m_reader));
        return ov::over_c::VpnOk(ov_vpn_owner_refresh(m_owner));
    }

private:
    friend class CInterModuleVPNStateReader;
    // A reader's: its region is its C reader's, which the reader makes and destroys.
    CInterModuleVPNStateReaderWriter() = default;

    ov_vpn_owner* m_owner = nullptr;
    ov_vpn_reader* m_reader = nullptr;
};

// The C reader's rules hold: an observer may stop or destroy the reader, or register and
// deregister observers, from its callback; Stop and the destructor elsewhere wait for a
// callback under way.
class CInterModuleVPNStateReader : public CInterModuleVPNStateReaderWriter {
public:
    CInterModuleVPNStateReader(bool& success, INTER_PROCESS_ROLE role) {
        success = ov::over_c::VpnOk(ov_vpn_reader_open(role, &m_reader));
    }
    ~CInterModuleVPNStateReader() override { ov_vpn_reader_destroy(m_reader); }

    OV_STATUSCODE Start() {
        return m_reader != nullptr ? ov::over_c::Status(ov_vpn_reader_start(m_reader)) : OV_E_FAIL;
    }
    OV_STATUSCODE Stop() {
        return m_reader != nullptr ? ov::over_c::Status(ov_vpn_reader_stop(m_reader)) : OV_S_OK;
    }
    OV_STATUSCODE RegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer) {
        if (m_reader == nullptr || observer == nullptr) return OV_E_FAIL;
        return ov::over_c::Status(
            ov_vpn_reader_add_observer(m_reader, &ov::over_c::VpnChangeBridge::Changed, observer));
    }
    OV_STATUSCODE DeRegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer) {
        if (m_reader == nullptr || observer == nullptr) return OV_E_FAIL;
        return ov::over_c::Status(ov_vpn_reader_remove_observer(
            m_reader, &ov::over_c::VpnChangeBridge::Changed, observer));
    }
    // A reader that could not be made holds the initial record, as the library's does.
    void GetVPNState(VPNSharedState& state) {
        std::size_t len = 0;
        if (ov_vpn_reader_read(m_reader, reinterpret_cast<std::uint8_t*>(&state), sizeof state,
                               &len) != OV_S_OK)
            OvInitialVPNState(state);
    }
};
