#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <boost/filesystem.hpp>
#include <boost/thread/locks.hpp>

#include "foundation/text_convert.h"
#include "integrity/digest.h"
#include "ovruntime/hash_manager.h"
#include "ovruntime/logger.h"
#include "platform/integrity/digest.h"
#include "platform/integrity/process_query.h"

namespace {

constexpr unsigned int kDigestLen = 32;
constexpr unsigned int kDefaultCacheSize = 512;
constexpr std::size_t kMinTrim = 10;
constexpr const char* kGetHash = "CSha256HashManagerImpl::GetHashSHA256";

std::wstring CacheKey(unsigned int pid, const wchar_t* path) {
    std::wstring key = std::to_wstring(pid);
    key += L'|';
    key += path;
    return key;
}

// The decimal before the first '|'; anything that is not a plain number reads as 0.
unsigned long long KeyPid(const std::wstring& key) {
    unsigned long long pid = 0;
    for (const wchar_t c : key) {
        if (c == L'|') return pid;
        if (c < L'0' || c > L'9' || pid > 0xFFFFFFFFULL) return 0;
        pid = pid * 10 + static_cast<unsigned long long>(c - L'0');
    }
    return 0;
}

}  // namespace

CSha256HashManagerImpl::CSha256HashManagerImpl() : m_uiCacheSize(kDefaultCacheSize) {}

CSha256HashManagerImpl::~CSha256HashManagerImpl() = default;

CSha256HashManagerImpl& CSha256HashManagerImpl::AcquireInstance() {
    // Function-local static: created once even when several threads ask at once, destroyed
    // when the library is unloaded.
    static CSha256HashManagerImpl instance;
    return instance;
}

OV_STATUSCODE CSha256HashManagerImpl::GetHashSHA256(const wchar_t* path, unsigned char* out,
                                                    unsigned int outLen, unsigned int pid) {
    if (out == nullptr || path == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;

    try {
        SHA256_HASH_ENTRY entry{};
        const boost::filesystem::path fsPath(ov::WideToUtf8(path));
        try {
            entry.lastWriteTime =
                static_cast<std::int64_t>(boost::filesystem::last_write_time(fsPath));
            entry.fileSize = static_cast<std::uint64_t>(boost::filesystem::file_size(fsPath));
        } catch (const boost::filesystem::filesystem_error& e) {
            OV_LOG(LOG_LEVEL_INFO, kGetHash,
                   "Error occured while fetching the last modified time or file size. Exception "
                   "thrown was %s",
                   e.what());
            if (e.code().value() == ENOENT) {
                // Linux reports a missing directory on the way as ENOENT too; only a missing
                // last component is "file not found", a missing directory goes on to the open
                // (which fails), as a path-not-found does elsewhere.
                boost::system::error_code ec;
                const boost::filesystem::path parent = fsPath.parent_path();
                if (parent.empty() || boost::filesystem::is_directory(parent, ec))
                    return OV_E_FILE_NOT_FOUND;
            }
        }

        if (existsInCache(path, entry, pid)) {
            std::memcpy(out, entry.hash, kDigestLen);
            return OV_S_OK;
        }

        std::wstring pinnedKey;
        if (pid != 0) pinnedKey = CacheKey(pid, path);

        unsigned int bytesRead = 0;
        const OV_STATUSCODE rc = doSHA256_FileHash(path, entry.hash, kDigestLen, bytesRead);
        if (rc != OV_S_OK) return rc;
        std::memcpy(out, entry.hash, kDigestLen);

        std::wstring generalKey = CacheKey(0, path);
        const boost::unique_lock<boost::shared_mutex> lock(m_cacheLock);
        if (m_mapHashCache.size() >= m_uiCacheSize.load(std::memory_order_relaxed))
            clearInvalidPidHash();
        // emplace never replaces: when another thread stored the same key first, its entry stays.
        m_mapHashCache.emplace(std::move(generalKey), entry);
        if (pid != 0) m_mapHashCache.emplace(std::move(pinnedKey), entry);
        return OV_S_OK;
    } catch (const std::bad_alloc&) {
        return OV_E_OUT_OF_MEMORY;
    }
}

std::string CSha256HashManagerImpl::GetHashSHA256(unsigned char* data, unsigned int dataLen) {
    if (data == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, kGetHash,
               "CSha256HashManagerImpl::GetHashSHA256 : Invalid argument");
        return {};
    }
    unsigned char digest[kDigestLen];
    if (doSHA256_BufferHash(data, dataLen, digest, kDigestLen) != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, kGetHash,
               "CSha256HashManagerImpl::GetHashSHA256 : doSHA256_BufferHash failed");
        return {};
    }
    std::string text = ov::integrity::HexLower(digest, kDigestLen);
    if (text.empty()) {
        OV_LOG(LOG_LEVEL_ERROR, kGetHash,
               "CSha256HashManagerImpl::HasdoSHA256_BufferHash : HexEncode failed");
    }
    return text;
}

OV_STATUSCODE CSha256HashManagerImpl::GetHashSHA256List(const std::vector<std::wstring>& paths,
                                                        std::vector<std::string>& hashes,
                                                        const std::string& errorValue) {
    std::int32_t combined = 0;
    try {
        for (const std::wstring& path : paths) {
            unsigned char digest[kDigestLen];
            const OV_STATUSCODE rc = GetHashSHA256(path.c_str(), digest, kDigestLen, 0);
            if (rc == OV_S_OK) {
                hashes.emplace_back(reinterpret_cast<const char*>(digest), kDigestLen);
            } else {
                hashes.push_back(errorValue);
            }
            combined |= rc;
        }
    } catch (const std::bad_alloc&) {
        return OV_E_OUT_OF_MEMORY;
    }
    if (combined == 0) return OV_S_OK;
    if (combined == OV_E_FAIL) return OV_E_FAIL;
    return OV_E_PARTIAL_FAILURE;
}

void CSha256HashManagerImpl::ResetHashCache() {
    clearAll();
}

void CSha256HashManagerImpl::SetCacheSize(unsigned int size) {
    m_uiCacheSize.store(size, std::memory_order_relaxed);
}

bool CSha256HashManagerImpl::existsInCache(const wchar_t* path, SHA256_HASH_ENTRY& entry,
                                           unsigned int pid) {
    std::wstring key;
    std::wstring generalKey;
    try {
        key = CacheKey(pid, path);
        if (pid != 0) generalKey = CacheKey(0, path);
    } catch (const std::bad_alloc&) {
        return false;
    }

    bool fresh = false;
    bool stale = false;
    SHA256_HASH_ENTRY saved{};
    {
        const boost::shared_lock<boost::shared_mutex> lock(m_cacheLock);
        auto it = m_mapHashCache.find(key);
        if (it != m_mapHashCache.end()) {
            std::memcpy(entry.hash, it->second.hash, kDigestLen);
            return true;
        }
        if (pid == 0) return false;
        it = m_mapHashCache.find(generalKey);
        if (it == m_mapHashCache.end()) return false;
        const SHA256_HASH_ENTRY& general = it->second;
        fresh = (general.lastWriteTime == entry.lastWriteTime || entry.lastWriteTime == 0) &&
                (general.fileSize == entry.fileSize || entry.fileSize == 0);
        if (fresh) {
            saved = general;
        } else {
            stale = true;
        }
    }

    const boost::unique_lock<boost::shared_mutex> lock(m_cacheLock);
    if (stale) {
        m_mapHashCache.erase(generalKey);
        return false;
    }
    try {
        m_mapHashCache.emplace(std::move(key), saved);
    } catch (const std::bad_alloc&) {
        // The digest is still right; only the pinned copy is not kept.
    }
    std::memcpy(entry.hash, saved.hash, kDigestLen);
    return true;
}

OV_STATUSCODE CSha256HashManagerImpl::doSHA256_FileHash(const wchar_t* path, unsigned char* out,
                                                        unsigned int outLen,
                                                        unsigned int& bytesRead) {
    if (path == nullptr || out == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;
    int readErrno = 0;
    const OV_STATUSCODE rc = ov::integrity::Sha256File(path, out, bytesRead, readErrno);
    if (rc == OV_E_FAIL && readErrno != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CSha256HashManagerImpl::doSHA256_FileHash",
               "Error reading complete file %ld", static_cast<long>(readErrno));
    }
    return rc;
}

OV_STATUSCODE CSha256HashManagerImpl::doSHA256_BufferHash(unsigned char* data, unsigned int dataLen,
                                                          unsigned char* out, unsigned int outLen) {
    if (data == nullptr || out == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;
    return ov::platform::DigestBuffer(ov::platform::DigestAlgorithm::Sha256, data, dataLen, out)
               ? OV_S_OK
               : OV_E_FAIL;
}

void CSha256HashManagerImpl::clearInvalidPidHash() {
    std::size_t removed = 0;
    for (auto it = m_mapHashCache.begin(); it != m_mapHashCache.end();) {
        const unsigned long long pid = KeyPid(it->first);
        if (pid == 0 || ov::platform::ProcessExists(static_cast<unsigned int>(pid))) {
            ++it;
        } else {
            it = m_mapHashCache.erase(it);
            ++removed;
        }
    }
    while (removed < kMinTrim && !m_mapHashCache.empty()) {
        m_mapHashCache.erase(m_mapHashCache.begin());
        ++removed;
    }
}

void CSha256HashManagerImpl::clearAll() {
    const boost::unique_lock<boost::shared_mutex> lock(m_cacheLock);
    m_mapHashCache.clear();
}
