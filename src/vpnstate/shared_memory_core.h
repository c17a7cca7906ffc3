#pragma once
// The state behind CSharedMemory: the named region, its mapped view and the lock around every
// whole-region read and write.
#include <cstdint>
#include <memory>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"

class CSharedMemory::Core {
public:
    Core(INTER_PROCESS_ROLE role, bool& success);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool InitSharedMemory();
    bool ReadSharedMemory(unsigned int& size, void* buffer);
    // The region's count of whole writes (0 without a view), and the count of the record the
    // last successful ReadSharedMemory copied: a reader that finds them apart has missed a write.
    std::uint32_t writeCount() const;
    std::uint32_t lastReadCount() const { return m_lastReadCount; }
    bool WriteToSharedMemory(const void* data, unsigned int& size);
    bool RemoveSharedMemory();
    bool detachSharedMemory();

    bool createdRegion() const { return m_created; }

private:
    struct CopyWords;
    // Takes the region lock for one whole-record copy to or from `buffer`, `fits` telling
    // whether `size` suits the copy; `size` becomes the record's size once the lock is held.
    // False, logged in the copy's own words, when there is no lock, it is not available, or no
    // copy can be made (no view, no buffer, no fit): the lock is then not held.
    bool lockForCopy(const CopyWords& words, const void* buffer, bool fits, unsigned int& size);

    INTER_PROCESS_ROLE m_role;
    std::unique_ptr<ov::platform::SharedRegion> m_mapping;
    unsigned int m_dataSize;
    void* m_view;
    std::unique_ptr<IProcessSync> m_lock;  // a CInterProcessSync holding the region lock
    bool m_created = false;
    std::uint32_t m_lastReadCount = 0;
};
