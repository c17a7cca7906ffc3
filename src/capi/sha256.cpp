#include <cstring>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/hash_manager.h"
#include "platform/integrity/file_access.h"

namespace {

// Accepts both letter cases; -1 marks a character that is no hex digit, as 0 is a valid value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool PathIsMissing(const std::wstring& path) {
    ov::platform::FileFacts facts;
    std::string what;
    return ov::platform::QueryFileFacts(path.c_str(), facts, what) ==
           ov::platform::FactsResult::PathNotFound;
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_sha256_buffer(const std::uint8_t* data, std::size_t len,
                                      std::uint8_t digest[32]) {
    if (digest == nullptr || (data == nullptr && len != 0) || !ov::capi::FitsUnsigned(len))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        static unsigned char nothing = 0;
        // The C++ call takes a mutable pointer but only reads through it.
        unsigned char* bytes = data != nullptr ? const_cast<unsigned char*>(data) : &nothing;
        const std::string hex =
            CSha256HashManagerImpl::GetHashSHA256(bytes, static_cast<unsigned int>(len));
        // Exactly 64 digits are needed for 32 bytes, and the check also keeps the index 2 * i + 1,
        // at most 63, inside the text.
        if (hex.size() != 64) return static_cast<std::int32_t>(OV_E_FAIL);
        std::uint8_t out[32];
        for (std::size_t i = 0; i < 32; ++i) {
            const int hi = HexValue(hex[2 * i]);
            const int lo = HexValue(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) return static_cast<std::int32_t>(OV_E_FAIL);
            // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
            out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        // Copied only once every digit has been decoded, so a failure leaves the caller's digest
        // untouched.
        std::memcpy(digest, out, sizeof out);
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_sha256_file(const char* path_utf8, std::uint32_t pid,
                                    std::uint8_t digest[32]) {
    if (path_utf8 == nullptr || digest == nullptr) return OV_E_INVALID_PARAMETER;
    // "" names no file on either system (the systems differ in how they say so).
    if (*path_utf8 == '\0') return OV_E_FILE_NOT_FOUND;
    return ov::capi::Guarded([&] {
        const std::wstring path = ov::foundation::Utf8ToWide(path_utf8);
        const OV_STATUSCODE status =
            CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(path.c_str(), digest, 32, pid);
        // The C++ call keeps a missing folder apart from a missing file (invalid parameter);
        // to a C caller both are a file that is not there.
        if (status == OV_E_INVALID_PARAMETER && PathIsMissing(path))
            return static_cast<std::int32_t>(OV_E_FILE_NOT_FOUND);
        return static_cast<std::int32_t>(status);
    });
}

std::int32_t OV_CALL ov_sha256_reset(void) {
    return ov::capi::Guarded([] {
        CSha256HashManagerImpl::AcquireInstance().ResetHashCache();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_sha256_file_w(const wchar_t* path, std::uint32_t pid, std::uint8_t* digest,
                                      std::uint32_t cap) {
    return ov::capi::Guarded([&] {
        return static_cast<std::int32_t>(
            CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(path, digest, cap, pid));
    });
}

std::int32_t OV_CALL ov_sha256_file_list_w(const wchar_t* const* paths, std::size_t count,
                                           std::uint8_t* digests, std::int32_t* hashed) {
    if (count != 0 && (paths == nullptr || digests == nullptr || hashed == nullptr))
        return OV_E_INVALID_PARAMETER;
    for (std::size_t i = 0; i < count; ++i)
        if (paths[i] == nullptr) return OV_E_INVALID_PARAMETER;
    for (std::size_t i = 0; i < count; ++i) hashed[i] = -1;
    return ov::capi::Guarded([&] {
        const std::vector<std::wstring> list(paths, paths + count);
        // A digest is always 32 bytes, so an empty error value tells the failures apart.
        std::vector<std::string> hashes;
        hashes.reserve(count);
        const OV_STATUSCODE status =
            CSha256HashManagerImpl::AcquireInstance().GetHashSHA256List(list, hashes, {});
        for (std::size_t i = 0; i < hashes.size() && i < count; ++i) {
            std::uint8_t* out = digests + 32 * i;
            const bool done = hashes[i].size() == 32;
            if (done) {
                std::memcpy(out, hashes[i].data(), 32);
            } else {
                std::memset(out, 0, 32);
            }
            hashed[i] = done ? 1 : 0;
        }
        return static_cast<std::int32_t>(status);
    });
}

std::int32_t OV_CALL ov_sha256_set_cache_size(std::uint32_t size) {
    return ov::capi::Guarded([&] {
        CSha256HashManagerImpl::AcquireInstance().SetCacheSize(size);
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

}  // extern "C"
