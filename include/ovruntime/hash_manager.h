#pragma once
/// @file
/// SHA-256 digests of files and buffers with a per-process cache (CSha256HashManagerImpl).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

/// One cached file digest with the file facts it was computed for.
struct SHA256_HASH_ENTRY {
    std::int64_t lastWriteTime;  ///< seconds since 1970-01-01 UTC; 0 when it could not be read
    unsigned char hash[32];      ///< raw SHA-256 of the contents
    std::uint64_t fileSize;      ///< bytes; 0 when it could not be read
};

#if OVRT_OVER_C
#include "ovruntime/over_c/hash_manager.h"
#else
/// Process-wide SHA-256 of files (cached) and of buffers.
///
/// A cache key is "<pid>|<path>", the path exactly as the caller spelled it. The entry under
/// pid 0 is the general one for a path; an entry under another pid is pinned to that process
/// and answers its requests for as long as it exists, whatever happens to the file.
class OVRT_API CSha256HashManagerImpl {
public:
    /// The process-wide manager and its cache.
    static CSha256HashManagerImpl& AcquireInstance();

    /// Digest of the file `path` into out[0..31]; `outLen` must be at least 32.
    OV_STATUSCODE GetHashSHA256(const wchar_t* path, unsigned char* out, unsigned int outLen,
                                unsigned int pid);
    /// Digest of the buffer as 64 lowercase hex digits; empty on failure.
    static std::string GetHashSHA256(unsigned char* data, unsigned int dataLen);
    /// Appends, per path, the 32 raw digest bytes or a copy of `errorValue`.
    OV_STATUSCODE GetHashSHA256List(const std::vector<std::wstring>& paths,
                                    std::vector<std::string>& hashes,
                                    const std::string& errorValue);
    /// Empties the cache.
    void ResetHashCache();
    /// Entry count at which the cache is trimmed before a new digest is stored.
    void SetCacheSize(unsigned int size);

    CSha256HashManagerImpl(const CSha256HashManagerImpl&) = delete;
    CSha256HashManagerImpl& operator=(const CSha256HashManagerImpl&) = delete;

    /// The cache, its reader-writer lock and the trim size, with the digest steps.
    class Core;

private:
    CSha256HashManagerImpl();
    virtual ~CSha256HashManagerImpl();

    std::unique_ptr<Core> m_core;
};
#endif
