#pragma once
// The VPN state shared between the product's processes: a fixed record in a named shared
// region, guarded by a named lock, with changes announced through a named event.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

// Role of the calling process. Only the writer's role changes behaviour; any other value makes
// an object a reader.
enum INTER_PROCESS_ROLE : std::int32_t {
    INTER_PROCESS_ROLE_WRITER = 4,
};

// The whole content of the shared region. The writer defines what the fields mean; this
// library initialises, compares (the first 20 bytes) and copies the record.
// Laid out with explicit padding, so the compiler adds none and every byte is defined.
struct VPNSharedState {
    std::uint32_t field0;
    std::uint32_t field1;
    std::uint32_t field2;
    std::uint32_t field3;
    struct Details {
        std::uint32_t field0;
        std::uint32_t field1;
        std::uint8_t area0[47548];
        std::uint8_t flag0;
        std::uint8_t padding0[3];
        std::uint32_t field2;
        std::uint32_t field3;
        std::uint8_t area1[110120];
        std::uint8_t flag1;
        std::uint8_t padding1[1];
        std::uint8_t area2[16];
        std::uint8_t padding2[2];
        std::uint8_t area3[1281];
        std::uint8_t flag2;
        std::uint8_t padding3[2];
    } details;
};

static_assert(sizeof(VPNSharedState) == 159008);
static_assert(offsetof(VPNSharedState, details) == 16);
static_assert(offsetof(VPNSharedState, details.field1) == 20);
static_assert(offsetof(VPNSharedState, details.area0) == 24);
static_assert(offsetof(VPNSharedState, details.flag0) == 47572);
static_assert(offsetof(VPNSharedState, details.field2) == 47576);
static_assert(offsetof(VPNSharedState, details.field3) == 47580);
static_assert(offsetof(VPNSharedState, details.area1) == 47584);
static_assert(offsetof(VPNSharedState, details.flag1) == 157704);
static_assert(offsetof(VPNSharedState, details.area2) == 157706);
static_assert(offsetof(VPNSharedState, details.area3) == 157724);
static_assert(offsetof(VPNSharedState, details.flag2) == 159005);
static_assert(alignof(VPNSharedState) == 4);

// The record a writer puts into the region when it starts: 1, 0, 0, 2, then 4, 5, 0, 5 in the
// nested record, everything else zero (padding included).
OVRT_API void OvInitialVPNState(VPNSharedState& state);

// Number of leading bytes whose change is reported to observers.
inline constexpr std::size_t kVpnStateChangeBytes = 20;

// The lock around every whole-region read and write, and the change event.
class OVRT_API IProcessSync {
public:
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
    virtual bool Wait(unsigned long timeout) = 0;  // milliseconds
    virtual bool Signal() = 0;
    virtual bool SignalAll() = 0;
    virtual bool initEvent() = 0;
    virtual bool Unlink() = 0;
    virtual ~IProcessSync();
};

// One object normally holds one of the two: the region lock (initLock) or the change event
// (initEvent).
class OVRT_API CInterProcessSync final : public IProcessSync {
public:
    explicit CInterProcessSync(INTER_PROCESS_ROLE role);
    ~CInterProcessSync() override;
    CInterProcessSync(const CInterProcessSync&) = delete;
    CInterProcessSync& operator=(const CInterProcessSync&) = delete;

    bool initLock();

    // Lock waits at most 1000 ms. The lock is recursive for its owning thread, as the named
    // mutex it stands for is, so a caller may hold it around whole-region reads and writes.
    bool Lock() override;
    bool Unlock() override;
    bool Wait(unsigned long timeout) override;
    bool Signal() override;
    // Releases exactly the waiters inside Wait at this moment and leaves the event not set.
    bool SignalAll() override;
    bool initEvent() override;
    bool Unlink() override;

    // Full name of the object last created or opened (namespace prefix included).
    const std::wstring& objectName() const;
    // The owner's role: kept, not consulted.
    INTER_PROCESS_ROLE role() const;

    class Core;

private:
    std::unique_ptr<Core> m_core;  // the named lock or event and its name
};

class OVRT_API ISharedMemory {
public:
    virtual bool InitSharedMemory() = 0;
    virtual bool ReadSharedMemory(unsigned int& size, void* buffer) = 0;
    virtual bool WriteToSharedMemory(const void* data, unsigned int& size) = 0;
    virtual bool RemoveSharedMemory() = 0;
    virtual bool detachSharedMemory() = 0;

protected:
    // The owner deletes the concrete object, never through this interface.
    ~ISharedMemory() = default;
};

// The named region holding one VPNSharedState. It disappears when its last user closes it.
class OVRT_API CSharedMemory final : public ISharedMemory {
public:
    static constexpr unsigned int kDataSize = sizeof(VPNSharedState);
    static constexpr unsigned int kPageSize = 4096;
    static constexpr unsigned int kRegionSize = (kDataSize + kPageSize - 1) / kPageSize * kPageSize;

    CSharedMemory(INTER_PROCESS_ROLE role, bool& success);
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    bool InitSharedMemory() override;
    // `size` is the caller's capacity in, the data size out once the lock is held.
    bool ReadSharedMemory(unsigned int& size, void* buffer) override;
    bool WriteToSharedMemory(const void* data, unsigned int& size) override;
    bool RemoveSharedMemory() override;
    bool detachSharedMemory() override;

    // Whether this object's InitSharedMemory created the region (it was zero-filled).
    bool createdRegion() const;

    class Core;

private:
    // The reader compares the region's write count, kept beside the record, on every wake.
    friend class CInterModuleVPNStateReader;

    std::unique_ptr<Core> m_core;  // the region, its view and the region lock
};

class OVRT_API IVpnStateChangeObserver {
public:
    virtual void OnVpnStateChange() = 0;
    virtual ~IVpnStateChangeObserver() = default;
};

// Owns the shared region; in the writer's role it resets the region to the initial record.
class OVRT_API CInterModuleVPNStateReaderWriter {
public:
    CInterModuleVPNStateReaderWriter(bool& success, INTER_PROCESS_ROLE role);
    virtual ~CInterModuleVPNStateReaderWriter();
    CInterModuleVPNStateReaderWriter(const CInterModuleVPNStateReaderWriter&) = delete;
    CInterModuleVPNStateReaderWriter& operator=(const CInterModuleVPNStateReaderWriter&) = delete;

    // Reads the region into the state buffer.
    bool GetCurrentState();

    class Core;

protected:
    std::unique_ptr<Core> m_core;  // the region and the record last read
};

// Follows the state: keeps a copy, hands it out, and calls each registered observer on its
// own thread when the writer pulses the change event.
class OVRT_API CInterModuleVPNStateReader : public CInterModuleVPNStateReaderWriter {
public:
    CInterModuleVPNStateReader(bool& success, INTER_PROCESS_ROLE role);
    ~CInterModuleVPNStateReader() override;

    OV_STATUSCODE Start();
    OV_STATUSCODE Stop();
    OV_STATUSCODE RegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer);
    OV_STATUSCODE DeRegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer);
    // A consistent copy of the record last read.
    void GetVPNState(VPNSharedState& state);

    class ReaderCore;

private:
    OV_STATUSCODE readCurrentVpnState();
    void notifyObservers();
    void thread_Proc();
    // Whether the region holds a whole write that this reader has not read.
    bool missedWrite();
    // Notifies, then re-reads while the leading bytes change; false once an observer destroyed
    // the reader (the thread then freed `reader` and must return at once).
    bool notifyAndSettle(ReaderCore* reader, unsigned char (&lastNotified)[kVpnStateChangeBytes]);

    std::unique_ptr<ReaderCore> m_reader;  // thread, observers, change event, current record
};
