#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "integrity/digest.h"
#include "integrity/fs_redirection.h"
#include "integrity/hash_cache.h"
#include "ovruntime/hash_manager.h"
#include "ovruntime/logger.h"
#include "platform/integrity/digest.h"
#include "platform/integrity/file_access.h"

namespace {

constexpr unsigned int kDigestLen = 32;
constexpr const char* kGetHash = "CSha256HashManagerImpl::GetHashSHA256";

}  // namespace

CSha256HashManagerImpl::CSha256HashManagerImpl() : m_core(new Core) {}

CSha256HashManagerImpl::~CSha256HashManagerImpl() = default;

CSha256HashManagerImpl& CSha256HashManagerImpl::AcquireInstance() {
    // Function-local static: created once even when several threads ask at once, destroyed
    // when the library is unloaded.
    static CSha256HashManagerImpl instance;
    return instance;
}

OV_STATUSCODE CSha256HashManagerImpl::GetHashSHA256(const wchar_t* path, unsigned char* out,
                                                    unsigned int outLen, unsigned int pid) {
    return m_core->GetHashSHA256(path, out, outLen, pid);
}

OV_STATUSCODE CSha256HashManagerImpl::GetHashSHA256List(const std::vector<std::wstring>& paths,
                                                        std::vector<std::string>& hashes,
                                                        const std::string& errorValue) {
    return m_core->GetHashSHA256List(paths, hashes, errorValue);
}

void CSha256HashManagerImpl::ResetHashCache() {
    m_core->ResetHashCache();
}

void CSha256HashManagerImpl::SetCacheSize(unsigned int size) {
    m_core->SetCacheSize(size);
}

OV_STATUSCODE CSha256HashManagerImpl::Core::GetHashSHA256(const wchar_t* path, unsigned char* out,
                                                          unsigned int outLen, unsigned int pid) {
    if (out == nullptr || path == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;
    const ov::integrity::FsRedirectionOff redirection(kGetHash);

    try {
        // The path's length, measured once for the status call, the lookup and the store.
        const std::wstring_view key(path);
        // Time and size from one status call.
        SHA256_HASH_ENTRY entry{};
        ov::platform::FileFacts facts;
        std::string what;
        const ov::platform::FactsResult known = ov::platform::QueryFileFacts(key, facts, what);
        entry.lastWriteTime = facts.lastWriteTime;
        entry.fileSize = facts.size;
        if (known != ov::platform::FactsResult::Ok) {
            OV_LOG(LOG_LEVEL_INFO, kGetHash,
                   "Error occured while fetching the last modified time or file size. Exception "
                   "thrown was %s",
                   what.c_str());
            if (known == ov::platform::FactsResult::FileNotFound) return OV_E_FILE_NOT_FOUND;
        }

        if (existsInCache(key, entry, pid)) {
            std::memcpy(out, entry.hash, kDigestLen);
            return OV_S_OK;
        }

        // A path the status call refused (no regular file, no way to it) is never opened:
        // opening a FIFO would complete a waiting writer's open and throw its data away. Opening
        // refuses such a path with this same status.
        if (known != ov::platform::FactsResult::Ok) return OV_E_INVALID_PARAMETER;

        unsigned int bytesRead = 0;
        const OV_STATUSCODE rc = doSHA256_FileHash(path, entry.hash, kDigestLen, bytesRead);
        if (rc != OV_S_OK) return rc;
        std::memcpy(out, entry.hash, kDigestLen);
        Store(key, entry, pid);
        return OV_S_OK;
    } catch (const std::bad_alloc&) {
        return OV_E_OUT_OF_MEMORY;
    }
}

// Returns 64 hexadecimal characters for the 32-byte digest, a byte 0x0a becoming "0a"; an empty
// string tells the caller of a failure, and the reason goes only to the log.
std::string CSha256HashManagerImpl::GetHashSHA256(unsigned char* data, unsigned int dataLen) {
    if (data == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, kGetHash,
               "CSha256HashManagerImpl::GetHashSHA256 : Invalid argument");
        return {};
    }
    unsigned char digest[kDigestLen];
    if (Core::doSHA256_BufferHash(data, dataLen, digest, kDigestLen) != OV_S_OK) {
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

OV_STATUSCODE CSha256HashManagerImpl::Core::GetHashSHA256List(
    const std::vector<std::wstring>& paths, std::vector<std::string>& hashes,
    const std::string& errorValue) {
    std::int32_t combined = 0;
    try {
        for (const std::wstring& path : paths) {
            unsigned char digest[kDigestLen];
            // Pid 0 keeps the request to general entries, and a path that fails gives its status
            // in rc without ending the loop.
            const OV_STATUSCODE rc = GetHashSHA256(path.c_str(), digest, kDigestLen, 0);
            if (rc == OV_S_OK) {
                // The 32 raw bytes, not hexadecimal text; the explicit length keeps zero bytes
                // inside the digest. Results are appended in path order after whatever hashes
                // already held.
                hashes.emplace_back(reinterpret_cast<const char*>(digest), kDigestLen);
            } else {
                hashes.push_back(errorValue);
            }
            combined |= rc;
        }
    } catch (const std::bad_alloc&) {
        return OV_E_OUT_OF_MEMORY;
    }
    // An empty list of paths also ends here.
    if (combined == 0) return OV_S_OK;
    // One missing file among successes leaves its own code in combined and gives
    // OV_E_PARTIAL_FAILURE. When OV_E_FAIL is the only failure code, the list returns it, however
    // many paths it hit.
    if (combined == OV_E_FAIL) return OV_E_FAIL;
    return OV_E_PARTIAL_FAILURE;
}

OV_STATUSCODE CSha256HashManagerImpl::Core::doSHA256_FileHash(const wchar_t* path,
                                                              unsigned char* out,
                                                              unsigned int outLen,
                                                              unsigned int& bytesRead) {
    if (path == nullptr || out == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;
    int readErrno = 0;
    const OV_STATUSCODE rc = ov::integrity::Sha256File(path, out, bytesRead, readErrno);
    // OV_E_FAIL also covers a refused digest, so a read error is logged only when readErrno was
    // set.
    if (rc == OV_E_FAIL && readErrno != 0) {
        OV_LOG(LOG_LEVEL_ERROR, "CSha256HashManagerImpl::doSHA256_FileHash",
               "Error reading complete file %ld", static_cast<long>(readErrno));
    }
    return rc;
}

OV_STATUSCODE CSha256HashManagerImpl::Core::doSHA256_BufferHash(unsigned char* data,
                                                                unsigned int dataLen,
                                                                unsigned char* out,
                                                                unsigned int outLen) {
    if (data == nullptr || out == nullptr || outLen < kDigestLen) return OV_E_INVALID_PARAMETER;
    return ov::platform::DigestBuffer(ov::platform::DigestAlgorithm::Sha256, data, dataLen, out)
               ? OV_S_OK
               : OV_E_FAIL;
}
