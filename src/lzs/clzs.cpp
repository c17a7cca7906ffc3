#include <cstring>
#include <memory>

#include "foundation/secure_zero.h"
#include "lzs/clzs_core.h"
#include "lzs/lzs_engine.h"
#include "ovruntime/logger.h"
#include "ovruntime/lzs.h"

CLZS::CLZS() : m_core(std::make_unique<Core>()) {}

// A copy starts with a fresh Core: the engine resets its work area for each block, so no stream
// state needs carrying over.
CLZS::CLZS(const CLZS& /*other*/) : CLZS() {}

CLZS::~CLZS() = default;

CLZS& CLZS::operator=(const CLZS& /*other*/) {
    return *this;
}

OV_STATUSCODE CLZS::Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                             unsigned int& outLen) {
    return m_core->Compress(in, inLen, out, outLen);
}

OV_STATUSCODE CLZS::Decompress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                               unsigned int& outLen) {
    return m_core->Decompress(in, inLen, out, outLen);
}

CLZS::Core::~Core() {
    ov::foundation::SecureZero(m_intermediateBuf, kIntermediateBufLen);
}

// A null out counts as capacity 0, which makes a size query: with 100 bytes produced, outLen
// becomes 100 and the result is OV_E_BUFFER_TOO_SMALL.
OV_STATUSCODE CLZS::Core::deliver(unsigned int produced, unsigned char* out, unsigned int& outLen) {
    const unsigned int capacity = out == nullptr ? 0U : outLen;
    outLen = produced;
    if (capacity < produced) return OV_E_BUFFER_TOO_SMALL;
    if (produced != 0) std::memcpy(out, m_intermediateBuf, produced);
    return OV_S_OK;
}

OV_STATUSCODE CLZS::Core::Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                                   unsigned int& outLen) {
    OV_STATUSCODE status = OV_E_FAIL;
    // Decompress gives back at most 4096 bytes, so a longer input would make a stream that
    // cannot be restored, however small: refused like any other stream that cannot be made.
    if (in != nullptr && inLen <= kIntermediateBufLen) {
        // Input without matches costs 9 bits a byte, so 4096 such bytes would need 4608 and end
        // incomplete, leaving OV_E_FAIL and outLen untouched.
        const ov::lzs::Outcome r = ov::lzs::CompressBlock(m_compressWork, in, inLen,
                                                          m_intermediateBuf, kIntermediateBufLen);
        if (r.complete) status = deliver(static_cast<unsigned int>(r.produced), out, outLen);
    }
    // Wiped on every path: the buffer held the caller's data.
    ov::foundation::SecureZero(m_intermediateBuf, kIntermediateBufLen);
    // A too small caller buffer is not logged, as it also answers a size query.
    if (status == OV_E_FAIL)
        OV_LOG(LOG_LEVEL_ERROR, "CLZS::Compress", "Failed to compress input data");
    return status;
}

OV_STATUSCODE CLZS::Core::Decompress(const unsigned char* in, unsigned int inLen,
                                     unsigned char* out, unsigned int& outLen) {
    OV_STATUSCODE status = OV_E_FAIL;
    if (in != nullptr && inLen != 0) {
        // A capacity that holds any result takes the plaintext straight away: no copy, and no
        // private buffer to wipe. A smaller one goes through the buffer, so that a result too
        // long for it leaves the caller's bytes as they were.
        status = out != nullptr && outLen >= kIntermediateBufLen
                     ? decompressInto(in, inLen, out, outLen)
                     : decompressBuffered(in, inLen, out, outLen);
    }
    if (status == OV_E_FAIL) {
        OV_LOG(LOG_LEVEL_ERROR, "CLZS::Decompress", "Failed to decompress input data");
    }
    return status;
}

OV_STATUSCODE CLZS::Core::decompressInto(const unsigned char* in, unsigned int inLen,
                                         unsigned char* out, unsigned int& outLen) {
    const ov::lzs::Outcome r =
        ov::lzs::DecompressBlock(m_decompressWork, in, inLen, out, kIntermediateBufLen);
    if (!r.complete) {
        // Whatever a broken stream produced is not handed out as if it were a result.
        ov::foundation::SecureZero(out, kIntermediateBufLen);
        return OV_E_FAIL;
    }
    outLen = static_cast<unsigned int>(r.produced);
    return OV_S_OK;
}

OV_STATUSCODE CLZS::Core::decompressBuffered(const unsigned char* in, unsigned int inLen,
                                             unsigned char* out, unsigned int& outLen) {
    OV_STATUSCODE status = OV_E_FAIL;
    const ov::lzs::Outcome r = ov::lzs::DecompressBlock(m_decompressWork, in, inLen,
                                                        m_intermediateBuf, kIntermediateBufLen);
    if (r.complete) status = deliver(static_cast<unsigned int>(r.produced), out, outLen);
    ov::foundation::SecureZero(m_intermediateBuf, kIntermediateBufLen);
    return status;
}
