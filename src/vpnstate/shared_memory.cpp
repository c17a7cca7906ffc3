#include <cstring>

#include "ovruntime/logger.h"
#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/shared_region.h"
#include "vpnstate/object_names.h"

using ov::platform::SharedRegion;

CSharedMemory::CSharedMemory(INTER_PROCESS_ROLE role, bool& success)
    : m_role(role), m_dataSize(kDataSize), m_view(nullptr), m_lock(nullptr) {
    success = false;
    success = InitSharedMemory();
    if (!success) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::CSharedMemory",
               "Unable to initialize shared memory");
        return;
    }
    auto* lock = new CInterProcessSync(m_role);
    success = lock->initLock();
    m_lock = lock;
}

CSharedMemory::~CSharedMemory() {
    if (!RemoveSharedMemory())
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::~CSharedMemory", "Failed to remove shared memory");
    delete m_lock;
}

bool CSharedMemory::InitSharedMemory() {
    const unsigned int regionSize = (m_dataSize + kPageSize - 1) / kPageSize * kPageSize;
    std::string name;
    int error = ov::vpnstate::NamespacedObjectName(ov::vpnstate::kRegionName, name);
    std::unique_ptr<SharedRegion> mapping;
    bool created = false;
    // A region the last user has closed is gone, so a new one is created zero-filled; one that
    // exists keeps its contents.
    std::string refusal;
    if (error == 0)
        error = SharedRegion::Open(name, regionSize, {}, ov::vpnstate::ProductTrust(), mapping,
                                   created, refusal);
    if (!refusal.empty())
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::InitSharedMemory",
               "Refusing the existing shared memory %s: %s", name.c_str(), refusal.c_str());
    if (error != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::InitSharedMemory",
               "Unable to initialize shared memory - (%d)", error);
        return false;
    }
    void* view = nullptr;
    error = mapping->Map(view);
    if (error != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::InitSharedMemory",
               "Could not map view of file - (%d)", error);
        return false;
    }
    // A second successful call replaces the earlier mapping, which is released, not leaked.
    detachSharedMemory();
    m_mapping = std::move(mapping);
    m_view = view;
    m_created = created;
    return true;
}

bool CSharedMemory::ReadSharedMemory(unsigned int& size, void* buffer) {
    if (m_lock == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::ReadSharedMemory",
               "Lock to read the shared memory not initialized");
        return false;
    }
    if (!m_lock->Lock()) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::ReadSharedMemory",
               "Unable to read the shared memory as the lock was not available");
        return false;
    }
    if (m_view == nullptr || buffer == nullptr || size < m_dataSize) {
        size = m_dataSize;
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::ReadSharedMemory",
               "Unable to read the shared memory, memory corrupted or not initialized");
        m_lock->Unlock();
        return false;
    }
    std::memcpy(buffer, m_view, m_dataSize);
    size = m_dataSize;
    m_lock->Unlock();
    return true;
}

bool CSharedMemory::WriteToSharedMemory(const void* data, unsigned int& size) {
    if (m_lock == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::WriteToSharedMemory",
               "Lock to write into shared memory not initialized");
        return false;
    }
    if (!m_lock->Lock()) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::WriteToSharedMemory",
               "Unable to write to shared memory as the lock was not available");
        return false;
    }
    if (m_view == nullptr || data == nullptr || size != m_dataSize) {
        size = m_dataSize;
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::WriteToSharedMemory",
               "Unable to write in the shared memory, memory corrupted or not initialized");
        m_lock->Unlock();
        return false;
    }
    std::memcpy(m_view, data, m_dataSize);
    m_lock->Unlock();
    return true;
}

bool CSharedMemory::detachSharedMemory() {
    if (m_view != nullptr) {
        const int error = SharedRegion::Unmap(m_view, m_mapping ? m_mapping->size() : kRegionSize);
        if (error != 0) {
            OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::detachSharedMemory",
                   "Unable to detach shared memory from the process (%d)", error);
            return false;
        }
        m_view = nullptr;
    }
    return true;
}

bool CSharedMemory::RemoveSharedMemory() {
    ISharedMemory& self = *this;
    const bool result = self.detachSharedMemory();
    if (!result)
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::RemoveSharedMemory",
               "Failed to detach shared memory from the process");
    m_mapping.reset();
    if (m_lock != nullptr && !m_lock->Unlink())
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::RemoveSharedMemory",
               "Failed to unlink lock object");
    return result;
}
