/** @file
 * The digest cache of ovruntime/hash_manager.h, beside ov_sha256_buffer, ov_sha256_file and
 * ov_sha256_reset of ovruntime.h: the file forms that take this platform's wide path (wchar_t:
 * UTF-16 on Windows, UTF-32 on Linux) as the C++ calls do and answer with their statuses
 * unchanged, and the cache's size. Any thread. */
#ifndef OVRUNTIME_C_HASH_H
#define OVRUNTIME_C_HASH_H

#include <stddef.h>

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The raw digest of the file at the zero-terminated wide `path` into digest[0..31] through the
 * process-wide cache under `pid` (0: the general entry), as
 * CSha256HashManagerImpl::GetHashSHA256: a null argument or a capacity `cap` below 32 gives
 * OV_E_INVALID_PARAMETER, a missing file OV_E_FILE_NOT_FOUND, a path the system refuses (a
 * missing folder, no regular file) OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_sha256_file_w(const wchar_t* path, uint32_t pid, uint8_t* digest,
                                         uint32_t cap);
/** The digests of `count` zero-terminated wide paths under the general entry, as
 * GetHashSHA256List: the digest of paths[i] into digests[32 * i .. 32 * i + 31] and hashed[i]
 * set to 1, or hashed[i] 0 when it failed (its digest bytes then zero), or -1 for a path never
 * reached because memory ran out. The status is OV_S_OK when all succeeded, OV_E_FAIL when
 * every failure was OV_E_FAIL, OV_E_OUT_OF_MEMORY, else OV_E_PARTIAL_FAILURE. A null path, or
 * a null `digests` or `hashed` with a count, gives OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_sha256_file_list_w(const wchar_t* const* paths, size_t count,
                                              uint8_t* digests, int32_t* hashed);
/** The entry count at which the cache is trimmed before a new digest is stored (512 at first),
 * as SetCacheSize: a trim drops the entries pinned to processes that have ended and at least
 * ten entries in all. */
OV_CAPI int32_t OV_CALL ov_sha256_set_cache_size(uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_HASH_H */
