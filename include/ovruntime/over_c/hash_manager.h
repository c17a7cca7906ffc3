/*
 * Passes SHA-256 requests for files, buffers and lists of files to the C functions and reshapes
 * the results for C++ callers. File requests go through the one instance AcquireInstance gives;
 * the buffer form is static and needs none. Digests come back as raw bytes for one file, hex text
 * for a buffer, and 32-byte raw strings for a list.
 */
#pragma once
// CSha256HashManagerImpl of ovruntime/hash_manager.h over the C interface (see
// ovruntime/over_c/mode.h): the object stands for the library's process-wide digest cache,
// which the C and the C++ interface share; it holds nothing of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "ovruntime/over_c/capi.h"

class CSha256HashManagerImpl {
public:
    static CSha256HashManagerImpl& AcquireInstance() {
        static CSha256HashManagerImpl instance;
        return instance;
    }

    OV_STATUSCODE GetHashSHA256(const wchar_t* path, unsigned char* out, unsigned int outLen,
                                unsigned int pid) {
        return ov::over_c::Status(ov_sha256_file_w(path, pid, out, outLen));
    }
    static std::string GetHashSHA256(unsigned char* data, unsigned int dataLen) {
        std::string hex;
        std::uint8_t digest[32];
        // A null pointer is refused even when dataLen is 0; the empty string is the one sign of
        // failure.
        if (data == nullptr || ov_sha256_buffer(data, dataLen, digest) != OV_S_OK) return hex;
        ov::over_c::FillText(hex, [&](char* buf, std::size_t cap, std::size_t* len) {
            return ov_utils_hex_encode(digest, sizeof digest, buf, cap, len);
        });
        return hex;
    }
    OV_STATUSCODE GetHashSHA256List(const std::vector<std::wstring>& paths,
                                    std::vector<std::string>& hashes,
                                    const std::string& errorValue) {
        std::vector<const wchar_t*> list;
        list.reserve(paths.size());
        // These pointers borrow from paths, which must stay unchanged until the call below
        // returns.
        for (const std::wstring& path : paths) list.push_back(path.c_str());
        std::vector<std::uint8_t> digests(32 * paths.size());
        std::vector<std::int32_t> hashed(paths.size());
        const std::int32_t status =
            ov_sha256_file_list_w(list.data(), list.size(), digests.data(), hashed.data());
        // Entries are appended to what hashes already holds, and the first negative mark ends the
        // loop, so fewer may be added than there are paths. Marks 1, 0, -1 add a digest, then
        // errorValue, then stop.
        for (std::size_t i = 0; i < hashed.size() && hashed[i] >= 0; ++i) {
            if (hashed[i] == 1) {
                hashes.emplace_back(reinterpret_cast<const char*>(&digests[32 * i]), 32);
            } else {
                hashes.push_back(errorValue);
            }
        }
        return ov::over_c::Status(status);
    }
    void ResetHashCache() { ov_sha256_reset(); }
    void SetCacheSize(unsigned int size) { ov_sha256_set_cache_size(size); }

    CSha256HashManagerImpl(const CSha256HashManagerImpl&) = delete;
    CSha256HashManagerImpl& operator=(const CSha256HashManagerImpl&) = delete;

    /// Declared as the exported class declares it; the cache itself lives in the library.
    class Core;

private:
    CSha256HashManagerImpl() = default;
    virtual ~CSha256HashManagerImpl() = default;
};
