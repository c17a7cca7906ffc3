#include "integrity/hash_cache.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/integrity/process_query.h"

namespace {

constexpr std::size_t kMinTrim = 10;
constexpr std::size_t kDigestLen = sizeof(SHA256_HASH_ENTRY::hash);

}  // namespace

using ov::integrity::CacheKeyView;
using ov::integrity::KeyEquals;
using ov::integrity::MakeCacheKey;
using ov::integrity::PidPrefix;

CSha256HashManagerImpl::Core::Cache::iterator CSha256HashManagerImpl::Core::Find(
    const CacheKeyView& key) {
    const auto it = m_mapHashCache.lower_bound(key);
    return it != m_mapHashCache.end() && KeyEquals(it->first, key) ? it : m_mapHashCache.end();
}

bool CSha256HashManagerImpl::Core::existsInCache(std::wstring_view path, SHA256_HASH_ENTRY& entry,
                                                 unsigned int pid) {
    // The general entry's prefix is a constant; only a pinned key renders its pid.
    constexpr std::wstring_view kGeneral = L"0|";
    const CacheKeyView generalKey{kGeneral, path};
    if (pid == 0) {
        const std::shared_lock<ov::integrity::StripedSharedMutex> lock(m_cacheLock);
        const auto it = Find(generalKey);
        if (it == m_mapHashCache.end()) return false;
        std::memcpy(entry.hash, it->second.hash, kDigestLen);
        return true;
    }
    const PidPrefix prefix(pid);
    const CacheKeyView key{prefix.view(), path};

    bool stale = false;
    SHA256_HASH_ENTRY saved{};
    {
        const std::shared_lock<ov::integrity::StripedSharedMutex> lock(m_cacheLock);
        auto it = Find(key);
        if (it != m_mapHashCache.end()) {
            std::memcpy(entry.hash, it->second.hash, kDigestLen);
            return true;
        }
        it = Find(generalKey);
        if (it == m_mapHashCache.end()) return false;
        const SHA256_HASH_ENTRY& found = it->second;
        const bool fresh =
            (found.lastWriteTime == entry.lastWriteTime || entry.lastWriteTime == 0) &&
            (found.fileSize == entry.fileSize || entry.fileSize == 0);
        if (fresh) {
            saved = found;
        } else {
            stale = true;
        }
    }

    const std::unique_lock<ov::integrity::StripedSharedMutex> lock(m_cacheLock);
    if (stale) {
        const auto it = Find(generalKey);
        if (it != m_mapHashCache.end()) m_mapHashCache.erase(it);
        return false;
    }
    try {
        m_mapHashCache.emplace(MakeCacheKey(key), saved);
    } catch (const std::bad_alloc&) {
        // The digest is still right; only the pinned copy is not kept.
    }
    std::memcpy(entry.hash, saved.hash, kDigestLen);
    return true;
}

void CSha256HashManagerImpl::Core::Store(std::wstring_view path, const SHA256_HASH_ENTRY& entry,
                                         unsigned int pid) {
    // Built before the lock is taken; a failure to allocate leaves the cache as it was.
    std::wstring generalKey = MakeCacheKey({PidPrefix(0).view(), path});
    std::wstring pinnedKey;
    if (pid != 0) pinnedKey = MakeCacheKey({PidPrefix(pid).view(), path});

    const std::unique_lock<ov::integrity::StripedSharedMutex> lock(m_cacheLock);
    if (m_mapHashCache.size() >= m_uiCacheSize.load(std::memory_order_relaxed))
        clearInvalidPidHash();
    // emplace never replaces: when another thread stored the same key first, its entry stays.
    m_mapHashCache.emplace(std::move(generalKey), entry);
    if (pid != 0) m_mapHashCache.emplace(std::move(pinnedKey), entry);
}

void CSha256HashManagerImpl::Core::clearInvalidPidHash() {
    std::size_t removed = 0;
    for (auto it = m_mapHashCache.begin(); it != m_mapHashCache.end();) {
        const unsigned long long pid = ov::integrity::KeyPid(it->first);
        if (pid == 0 || ov::platform::ProcessExists(static_cast<unsigned int>(pid))) {
            ++it;
        } else {
            it = m_mapHashCache.erase(it);
            ++removed;
        }
    }
    // Entries dropped above count too: after 4 of ended processes, 6 more go from the front of the
    // map, which may include pinned entries of live processes.
    while (removed < kMinTrim && !m_mapHashCache.empty()) {
        m_mapHashCache.erase(m_mapHashCache.begin());
        ++removed;
    }
}

void CSha256HashManagerImpl::Core::clearAll() {
    const std::unique_lock<ov::integrity::StripedSharedMutex> lock(m_cacheLock);
    m_mapHashCache.clear();
}
