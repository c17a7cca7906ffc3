#pragma once
// Reaches the integrity classes' private parts for the tests and the benchmark: a fresh hash
// manager per test instead of the process-wide one, its cache and lookup, and a way to forget
// the process-wide device identity.
#include <memory>
#include <mutex>

#include "integrity/device_identity.h"
#include "integrity/hash_cache.h"
#include "ovruntime/hash_manager.h"

class CSha256HashManagerTestAccess {
public:
    struct Deleter {
        void operator()(CSha256HashManagerImpl* m) const { delete m; }
    };
    using Ptr = std::unique_ptr<CSha256HashManagerImpl, Deleter>;

    static Ptr Fresh() { return Ptr(new CSha256HashManagerImpl()); }
    static CSha256HashManagerImpl::Core::Cache& Cache(CSha256HashManagerImpl& m) {
        return m.core->m_mapHashCache;
    }
    static unsigned int CacheSize(CSha256HashManagerImpl& m) { return m.core->m_uiCacheSize; }
    // The cache lookup alone, for pid 0.
    static bool Lookup(CSha256HashManagerImpl& m, const wchar_t* path) {
        SHA256_HASH_ENTRY e{};
        return m.core->existsInCache(path, e, 0);
    }
};

class CDeviceInfoTestAccess {
public:
    // Forgets the process-wide identity bytes, so that the next request gathers afresh.
    static void Forget() {
        auto& id = ov::integrity::Identity();
        const std::lock_guard<std::mutex> lock(id.gather);
        id.ready = false;
        id.bytes.clear();
    }
};
