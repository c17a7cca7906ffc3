#pragma once
// The state behind CSha256HashManagerImpl: the digest cache, its reader-writer lock and the
// trim size, with the steps of a request (the exported manager forwards each call here). A
// core of its own gives a test or a benchmark a manager apart from the process-wide one.
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "integrity/cache_key.h"
#include "integrity/striped_shared_mutex.h"
#include "ovruntime/hash_manager.h"

class CSha256HashManagerImpl::Core {
public:
    using Cache = std::map<std::wstring, SHA256_HASH_ENTRY, ov::integrity::CacheKeyLess>;

    // The manager's operations, with its contracts.
    OV_STATUSCODE GetHashSHA256(const wchar_t* path, unsigned char* out, unsigned int outLen,
                                unsigned int pid);
    OV_STATUSCODE GetHashSHA256List(const std::vector<std::wstring>& paths,
                                    std::vector<std::string>& hashes,
                                    const std::string& errorValue);
    void ResetHashCache() { clearAll(); }
    void SetCacheSize(unsigned int size) { m_uiCacheSize.store(size, std::memory_order_relaxed); }

    OV_STATUSCODE doSHA256_FileHash(const wchar_t* path, unsigned char* out, unsigned int outLen,
                                    unsigned int& bytesRead);
    static OV_STATUSCODE doSHA256_BufferHash(unsigned char* data, unsigned int dataLen,
                                             unsigned char* out, unsigned int outLen);

    // The lookup of a request: on entry `entry` holds the file's current time and size, on a
    // hit its digest is filled. A pinned key answers whenever it exists; a general entry found
    // for a pid is copied under the pinned key when fresh and removed when stale.
    bool existsInCache(std::wstring_view path, SHA256_HASH_ENTRY& entry, unsigned int pid);
    // The entry under `key`, or the end; the caller holds the lock.
    Cache::iterator Find(const ov::integrity::CacheKeyView& key);
    // Stores a freshly computed digest under 0|path (and pid|path), trimming first when the
    // cache is full. An existing entry under a key stays.
    void Store(std::wstring_view path, const SHA256_HASH_ENTRY& entry, unsigned int pid);
    // Runs under `lock` held exclusively: drops the pinned entries of ended processes, then the
    // smallest keys, until at least 10 are gone or the cache is empty.
    void clearInvalidPidHash();
    void clearAll();

    // Atomic so that SetCacheSize needs no lock while another thread stores a digest.
    std::atomic<unsigned int> m_uiCacheSize{512};
    Cache m_mapHashCache;
    ov::integrity::StripedSharedMutex m_cacheLock;
};
