#pragma once
/// @file
/// The LZS codec (CLZS).
#include <memory>

#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/lzs.h"
#else
/// LZS (ANSI X3.241) codec, one complete buffer per call. Every call starts from an empty
/// history and keeps nothing for the next one. Either direction's result is at most 4096
/// bytes, because it is produced into a private 4096-byte buffer first and copied out only
/// when the caller's capacity suffices; Decompress into a capacity of 4096 or more writes the
/// plaintext there directly. One object must not be used by two threads at once.
class OVRT_API CLZS {
public:
    /// Allocates the object's work areas once; throws std::bad_alloc when memory is short.
    CLZS();
    /// A copy gets areas of its own: no state survives a call, so there is nothing to copy.
    CLZS(const CLZS& other);
    ~CLZS();
    CLZS& operator=(const CLZS& other);  ///< Keeps this object's own areas.  ///< Keeps this
                                         ///< object's own areas.

    /// outLen is the capacity of `out` on entry and the stream's length on success. When the
    /// capacity is too small, outLen receives the length needed, nothing is copied and the
    /// result is OV_E_BUFFER_TOO_SMALL. A null `out` counts as no capacity at all.
    /// Input longer than 4096 bytes fails (OV_E_FAIL): Decompress could not give it back.
    OV_STATUSCODE Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                           unsigned int& outLen);
    /// Accepts exactly one complete stream (nothing after the end marker's byte) and returns
    /// its plaintext, with the same capacity contract as Compress. With a capacity of 4096 or
    /// more the bytes of `out` past the result may be overwritten, and a stream that fails
    /// leaves the first 4096 bytes of `out` zero; a smaller capacity is never written unless the
    /// call succeeds.
    OV_STATUSCODE Decompress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                             unsigned int& outLen);

    class Core;

private:
    std::unique_ptr<Core> m_core;  ///< the work areas and the intermediate buffer
};
#endif
