#pragma once
/// @file
/// The VPN state shared between the product's processes: a fixed record in a named shared
/// region, guarded by a named lock, with changes announced through a named event.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

/// Role of the calling process. Only the writer's role changes behaviour; any other value makes
/// an object a reader.
enum INTER_PROCESS_ROLE : std::int32_t {
    INTER_PROCESS_ROLE_WRITER = 4,  ///< the one process that writes the state
};

/// The whole content of the shared region. The writer defines what the fields mean; this
/// library initialises, compares (the first 20 bytes) and copies the record.
/// Laid out with explicit padding, so the compiler adds none and every byte is defined.
struct VPNSharedState {
    std::uint32_t field0;  ///< first leading field (f0)
    std::uint32_t field1;  ///< f1
    std::uint32_t field2;  ///< f2
    std::uint32_t field3;  ///< f3
    /// The nested record; its first field is f4, the last of the 20 bytes observers compare.
    struct Details {
        std::uint32_t field0;        ///< f4
        std::uint32_t field1;        ///< second field of the nested record
        std::uint8_t area0[47548];   ///< the writer's first data area
        std::uint8_t flag0;          ///< the writer's first flag
        std::uint8_t padding0[3];    ///< explicit padding, always zero
        std::uint32_t field2;        ///< third field of the nested record
        std::uint32_t field3;        ///< fourth field of the nested record
        std::uint8_t area1[110120];  ///< the writer's second data area
        std::uint8_t flag1;          ///< the writer's second flag
        std::uint8_t padding1[1];    ///< explicit padding, always zero
        std::uint8_t area2[16];      ///< the writer's third data area
        std::uint8_t padding2[2];    ///< explicit padding, always zero
        std::uint8_t area3[1281];    ///< the writer's fourth data area
        std::uint8_t flag2;          ///< the writer's third flag
        std::uint8_t padding3[2];    ///< explicit padding, always zero
    } details;                       ///< everything after the first 16 bytes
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

/// Number of leading bytes whose change is reported to observers.
inline constexpr std::size_t kVpnStateChangeBytes = 20;

/// The lock around every whole-region read and write, and the change event.
/// Each call returns true on success, false on failure (logged).
class OVRT_API IProcessSync {
public:
    /// Takes the region lock, waiting a bounded time.
    virtual bool Lock() = 0;
    /// Releases the region lock taken by this thread.
    virtual bool Unlock() = 0;
    /// Waits for the change event, at most `timeout` milliseconds; false when it timed out.
    virtual bool Wait(unsigned long timeout) = 0;
    /// Sets the change event, releasing one waiter.
    virtual bool Signal() = 0;
    /// Releases every waiter of the change event.
    virtual bool SignalAll() = 0;
    /// Creates or opens the named change event.
    virtual bool initEvent() = 0;
    /// Removes the object's name, so that the next user creates a new one.
    virtual bool Unlink() = 0;
    /// Closes the object (its name stays until unlinked or its last user closes it).
#if OVRT_OVER_C
    virtual ~IProcessSync() = default;
#else
    virtual ~IProcessSync();
#endif
};

/// A named shared region holding the state record. Each call returns true on success.
class OVRT_API ISharedMemory {
public:
    /// Creates the region, or opens it when it exists, and maps it.
    virtual bool InitSharedMemory() = 0;
    /// Copies the record into `buffer`, whose capacity is `size` bytes.
    virtual bool ReadSharedMemory(unsigned int& size, void* buffer) = 0;
    /// Copies `size` bytes of `data` into the region.
    virtual bool WriteToSharedMemory(const void* data, unsigned int& size) = 0;
    /// Removes the region's name.
    virtual bool RemoveSharedMemory() = 0;
    /// Unmaps the region from this process.
    virtual bool detachSharedMemory() = 0;

protected:
    /// The owner deletes the concrete object, never through this interface.
    ~ISharedMemory() = default;
};

/// Told of changes of the state's leading bytes (CInterModuleVPNStateReader).
class OVRT_API IVpnStateChangeObserver {
public:
    /// Called on the reader's thread after the leading bytes changed.
    virtual void OnVpnStateChange() = 0;
    /// An observer is deleted by its owner, after it deregistered.
    virtual ~IVpnStateChangeObserver() = default;
};

#if OVRT_OVER_C
#include "ovruntime/over_c/vpnstate.h"
#else
/// The record a writer puts into the region when it starts: 1, 0, 0, 2, then 4, 5, 0, 5 in the
/// nested record, everything else zero (padding included).
OVRT_API void OvInitialVPNState(VPNSharedState& state);

/// One object normally holds one of the two: the region lock (initLock) or the change event
/// (initEvent).
class OVRT_API CInterProcessSync final : public IProcessSync {
public:
    /// An object holding nothing yet: initLock or initEvent opens what it stands for.
    explicit CInterProcessSync(INTER_PROCESS_ROLE role);
    /// Closes the lock or event it holds.
    ~CInterProcessSync() override;
    CInterProcessSync(const CInterProcessSync&) = delete;             ///< not copyable
    CInterProcessSync& operator=(const CInterProcessSync&) = delete;  ///< not copyable

    /// Creates or opens the named region lock.
    bool initLock();

    /// Lock waits at most 1000 ms. The lock is recursive for its owning thread, as the named
    /// mutex it stands for is, so a caller may hold it around whole-region reads and writes.
    bool Lock() override;
    bool Unlock() override;                     ///< Releases the lock (once per Lock).
    bool Wait(unsigned long timeout) override;  ///< Waits at most `timeout` ms for the event.
    bool Signal() override;  ///< Sets the event: every Wait returns until SignalAll clears it.
    /// Releases exactly the waiters inside Wait at this moment and leaves the event not set.
    bool SignalAll() override;
    bool initEvent() override;  ///< Creates or opens the named change event.
    bool Unlink() override;     ///< Removes the name of the object held.

    /// Full name of the object last created or opened (namespace prefix included).
    const std::wstring& objectName() const;
    /// The owner's role: kept, not consulted.
    INTER_PROCESS_ROLE role() const;

    class Core;  ///< the implementation (internal)

private:
    std::unique_ptr<Core> m_core;  ///< the named lock or event and its name
};

/// The named region holding one VPNSharedState. It disappears when its last user closes it.
class OVRT_API CSharedMemory final : public ISharedMemory {
public:
    static constexpr unsigned int kDataSize = sizeof(VPNSharedState);  ///< the record's size
    static constexpr unsigned int kPageSize = 4096;                    ///< the region's unit
    /// The record rounded up to whole pages.
    static constexpr unsigned int kRegionSize = (kDataSize + kPageSize - 1) / kPageSize * kPageSize;

    /// An object holding no region yet (InitSharedMemory opens it); `success` tells whether it
    /// could be set up.
    CSharedMemory(INTER_PROCESS_ROLE role, bool& success);
    /// Unmaps and closes the region.
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;             ///< not copyable
    CSharedMemory& operator=(const CSharedMemory&) = delete;  ///< not copyable

    bool InitSharedMemory() override;  ///< Creates (zero-filled) or opens the region.
    /// `size` is the caller's capacity in, the data size out once the lock is held.
    bool ReadSharedMemory(unsigned int& size, void* buffer) override;
    /// Writes `size` bytes (at most kDataSize) under the region lock.
    bool WriteToSharedMemory(const void* data, unsigned int& size) override;
    bool RemoveSharedMemory() override;  ///< Removes the region's name.
    bool detachSharedMemory() override;  ///< Unmaps the region.

    /// Whether this object's InitSharedMemory created the region (it was zero-filled).
    bool createdRegion() const;

    class Core;  ///< the implementation (internal)

private:
    /// The reader compares the region's write count, kept beside the record, on every wake.
    friend class CInterModuleVPNStateReader;

    std::unique_ptr<Core> m_core;  ///< the region, its view and the region lock
};

/// Owns the shared region; in the writer's role it resets the region to the initial record.
class OVRT_API CInterModuleVPNStateReaderWriter {
public:
    /// Opens the region; `success` tells whether it could.
    CInterModuleVPNStateReaderWriter(bool& success, INTER_PROCESS_ROLE role);
    /// Closes the region.
    virtual ~CInterModuleVPNStateReaderWriter();
    /// Not copyable.
    CInterModuleVPNStateReaderWriter(const CInterModuleVPNStateReaderWriter&) = delete;
    /// Not copyable.
    CInterModuleVPNStateReaderWriter& operator=(const CInterModuleVPNStateReaderWriter&) = delete;

    /// Reads the region into the state buffer. Any thread, at any time, also beside a started
    /// reader's own thread (the reads take turns).
    bool GetCurrentState();

    class Core;  ///< the implementation (internal)

protected:
    std::unique_ptr<Core> m_core;  ///< the region and the record last read
};

/// Follows the state: keeps a copy, hands it out, and calls each registered observer on its
/// own thread when the writer pulses the change event.
class OVRT_API CInterModuleVPNStateReader : public CInterModuleVPNStateReaderWriter {
public:
    /// Opens the region and the change event; `success` tells whether it could.
    CInterModuleVPNStateReader(bool& success, INTER_PROCESS_ROLE role);
    /// Stops the thread if it runs.
    ~CInterModuleVPNStateReader() override;

    /// Reads the record and starts the thread that waits for changes.
    OV_STATUSCODE Start();
    /// Stops and joins the thread; observers are not called after it returns.
    OV_STATUSCODE Stop();
    /// Adds an observer (not owned), called on the reader's thread.
    OV_STATUSCODE RegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer);
    /// Removes an observer; it is not called after this returns.
    OV_STATUSCODE DeRegisterForVpnStateChangeNotification(IVpnStateChangeObserver* observer);
    /// A consistent copy of the record last read.
    void GetVPNState(VPNSharedState& state);

    class ReaderCore;  ///< the implementation (internal)

private:
    OV_STATUSCODE readCurrentVpnState();
    void notifyObservers();
    void thread_Proc();
    // Whether the region holds a whole write that this reader has not read.
    bool missedWrite();
    // Notifies, then re-reads while the leading bytes change; false once an observer destroyed
    // the reader (the thread then freed `reader` and must return at once).
    bool notifyAndSettle(ReaderCore* reader, unsigned char (&lastNotified)[kVpnStateChangeBytes]);

    std::unique_ptr<ReaderCore> m_reader;  ///< thread, observers, change event, current record
};
#endif
