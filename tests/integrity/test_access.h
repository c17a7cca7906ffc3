#pragma once
// Reaches the integrity internals for the tests and the benchmark: a fresh hash manager core
// per test instead of the process-wide manager (which forwards every call to its core), the
// core's cache and lookup, and a way to forget the process-wide device identity.
#include <memory>
#include <mutex>

#include "integrity/device_identity.h"
#include "integrity/hash_cache.h"
#include "ovruntime/hash_manager.h"

class CSha256HashManagerTestAccess {
public:
    using Manager = CSha256HashManagerImpl::Core;
    using Ptr = std::unique_ptr<Manager>;

    static Ptr Fresh() { return std::make_unique<Manager>(); }
    static Manager::Cache& Cache(Manager& m) { return m.m_mapHashCache; }
    static unsigned int CacheSize(Manager& m) { return m.m_uiCacheSize; }
    // The cache lookup alone, for pid 0.
    static bool Lookup(Manager& m, const wchar_t* path) {
        SHA256_HASH_ENTRY e{};
        return m.existsInCache(path, e, 0);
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
