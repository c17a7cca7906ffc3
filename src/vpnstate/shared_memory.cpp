#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ovruntime/logger.h"
#include "ovruntime/vpnstate.h"
#include "platform/foundation/error.h"
#include "platform/vpnstate/shared_region.h"
#include "vpnstate/object_names.h"
#include "vpnstate/shared_memory_core.h"

using ov::platform::SharedRegion;

namespace {

// Past the record, in the region's last page (which the record leaves unused), a word counts
// whole writes: it is odd while a write is under way. A writer that dies inside its write
// leaves it odd, so whoever takes over the abandoned lock knows the record may be half old,
// half new, and reads say so until a whole write has replaced it. A region that other builds
// zero-fill and never touch here reads as whole.
constexpr unsigned int kWriteSequenceOffset = CSharedMemory::kDataSize;
static_assert(kWriteSequenceOffset % alignof(std::uint32_t) == 0);
static_assert(kWriteSequenceOffset + sizeof(std::uint32_t) <= CSharedMemory::kRegionSize);

std::atomic_ref<std::uint32_t> WriteSequence(void* view) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(
        static_cast<unsigned char*>(view) + kWriteSequenceOffset));
}

}  // namespace

CSharedMemory::CSharedMemory(INTER_PROCESS_ROLE role, bool& success)
    : m_core(std::make_unique<Core>(role, success)) {}

CSharedMemory::~CSharedMemory() = default;

bool CSharedMemory::InitSharedMemory() {
    return m_core->InitSharedMemory();
}

bool CSharedMemory::ReadSharedMemory(unsigned int& size, void* buffer) {
    return m_core->ReadSharedMemory(size, buffer);
}

bool CSharedMemory::WriteToSharedMemory(const void* data, unsigned int& size) {
    return m_core->WriteToSharedMemory(data, size);
}

bool CSharedMemory::RemoveSharedMemory() {
    return m_core->RemoveSharedMemory();
}

bool CSharedMemory::detachSharedMemory() {
    return m_core->detachSharedMemory();
}

bool CSharedMemory::createdRegion() const {
    return m_core->createdRegion();
}

CSharedMemory::Core::Core(INTER_PROCESS_ROLE role, bool& success)
    : m_role(role), m_dataSize(kDataSize), m_view(nullptr) {
    success = false;
    success = InitSharedMemory();
    if (!success) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::CSharedMemory",
               "Unable to initialize shared memory");
        return;
    }
    auto lock = std::make_unique<CInterProcessSync>(m_role);
    success = lock->initLock();
    m_lock = std::move(lock);
}

CSharedMemory::Core::~Core() {
    if (!RemoveSharedMemory())
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::~CSharedMemory", "Failed to remove shared memory");
}

bool CSharedMemory::Core::InitSharedMemory() {
    const unsigned int regionSize = (m_dataSize + kPageSize - 1) / kPageSize * kPageSize;
    std::string name;
    std::unique_ptr<SharedRegion> mapping;
    bool created = false;
    // A region the last user has closed is gone, so a new one is created zero-filled; one that
    // exists keeps its contents.
    std::error_code error = ov::vpnstate::OpenNamedWith(
        ov::vpnstate::kRegionName, "CSharedMemory::InitSharedMemory", "shared memory", name,
        [&](const std::string& systemName, const ov::platform::ObjectTrust& trust,
            std::string& refusal) {
            return SharedRegion::Open(systemName, regionSize, {}, trust, mapping, created, refusal);
        });
    if (error) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::InitSharedMemory",
               "Unable to initialize shared memory - (%d)",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    void* view = nullptr;
    error = mapping->Map(view);
    if (error) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::InitSharedMemory",
               "Could not map view of file - (%d)",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    // A second successful call replaces the earlier mapping, which is released, not leaked.
    detachSharedMemory();
    m_mapping = std::move(mapping);
    m_view = view;
    m_created = created;
    return true;
}

// What a whole-record copy says when it cannot start: where, and why (no lock, the lock not
// available, no copy possible).
struct CSharedMemory::Core::CopyWords {
    const char* function;
    const char* noLock;
    const char* busy;
    const char* unusable;
};

bool CSharedMemory::Core::lockForCopy(const CopyWords& words, const void* buffer, bool fits,
                                      unsigned int& size) {
    if (m_lock == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, words.function, "%s", words.noLock);
        return false;
    }
    if (!m_lock->Lock()) {
        OV_LOG(LOG_LEVEL_ERROR, words.function, "%s", words.busy);
        return false;
    }
    size = m_dataSize;
    if (m_view == nullptr || buffer == nullptr || !fits) {
        OV_LOG(LOG_LEVEL_ERROR, words.function, "%s", words.unusable);
        m_lock->Unlock();
        return false;
    }
    return true;
}

bool CSharedMemory::Core::ReadSharedMemory(unsigned int& size, void* buffer) {
    static constexpr CopyWords kWords{
        "CSharedMemory::ReadSharedMemory", "Lock to read the shared memory not initialized",
        "Unable to read the shared memory as the lock was not available",
        "Unable to read the shared memory, memory corrupted or not initialized"};
    if (!lockForCopy(kWords, buffer, size >= m_dataSize, size)) return false;
    if ((WriteSequence(m_view).load(std::memory_order_acquire) & 1U) != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::ReadSharedMemory",
               "The shared memory may hold a torn record: a writer ended inside its write; reads "
               "fail until a whole write replaces it");
        m_lock->Unlock();
        return false;
    }
    std::memcpy(buffer, m_view, m_dataSize);
    m_lastReadCount = WriteSequence(m_view).load(std::memory_order_relaxed);
    m_lock->Unlock();
    return true;
}

std::uint32_t CSharedMemory::Core::writeCount() const {
    return m_view == nullptr ? 0 : WriteSequence(m_view).load(std::memory_order_acquire);
}

bool CSharedMemory::Core::WriteToSharedMemory(const void* data, unsigned int& size) {
    static constexpr CopyWords kWords{
        "CSharedMemory::WriteToSharedMemory", "Lock to write into shared memory not initialized",
        "Unable to write to shared memory as the lock was not available",
        "Unable to write in the shared memory, memory corrupted or not initialized"};
    if (!lockForCopy(kWords, data, size == m_dataSize, size)) return false;
    // Odd before the first byte changes, even again after the last: the full fence keeps the
    // copy from starting before the odd value is in memory.
    auto sequence = WriteSequence(m_view);
    const std::uint32_t begun = sequence.load(std::memory_order_relaxed) | 1U;
    sequence.store(begun, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::memcpy(m_view, data, m_dataSize);
    sequence.store(begun + 1, std::memory_order_release);
    m_lock->Unlock();
    return true;
}

bool CSharedMemory::Core::detachSharedMemory() {
    if (m_view != nullptr) {
        const std::error_code error =
            SharedRegion::Unmap(m_view, m_mapping ? m_mapping->size() : kRegionSize);
        if (error) {
            OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::detachSharedMemory",
                   "Unable to detach shared memory from the process (%d)",
                   static_cast<int>(ov::platform::ReportedNumber(error)));
            return false;
        }
        m_view = nullptr;
    }
    return true;
}

bool CSharedMemory::Core::RemoveSharedMemory() {
    const bool result = detachSharedMemory();
    if (!result)
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::RemoveSharedMemory",
               "Failed to detach shared memory from the process");
    m_mapping.reset();
    if (m_lock != nullptr && !m_lock->Unlink())
        OV_LOG(LOG_LEVEL_ERROR, "CSharedMemory::RemoveSharedMemory",
               "Failed to unlink lock object");
    return result;
}
