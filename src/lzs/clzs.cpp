
#include <cstring>
#include <memory>

#include "foundation/secure_zero.h"
#include "lzs/lzs_engine.h"
#include "ovruntime/logger.h"
#include "ovruntime/lzs.h"

using ov::lzs::CompressWork;
using ov::lzs::DecompressWork;

CLZS::CLZS() {
    // Allocated in order; a later failure must not leak the earlier areas.
    auto compress = std::make_unique<CompressWork>();
    auto decompress = std::make_unique<DecompressWork>();
    auto buffer = std::make_unique<unsigned char[]>(sm_uiIntermediateBufLen);
    m_pCompressWork = compress.release();
    m_pDecompressWork = decompress.release();
    m_pIntermediateBuf = buffer.release();
}

CLZS::CLZS(const CLZS& /*other*/) : CLZS() {}

CLZS::~CLZS() {
    delete m_pCompressWork;
    m_pCompressWork = nullptr;
    delete m_pDecompressWork;
    m_pDecompressWork = nullptr;
    if (m_pIntermediateBuf != nullptr) {
        ov::SecureZero(m_pIntermediateBuf, sm_uiIntermediateBufLen);
        delete[] m_pIntermediateBuf;
        m_pIntermediateBuf = nullptr;
    }
}

CLZS& CLZS::operator=(const CLZS& /*other*/) {
    return *this;
}

OV_STATUSCODE CLZS::deliver(unsigned int produced, unsigned char* out, unsigned int& outLen) {
    const unsigned int capacity = out == nullptr ? 0U : outLen;
    outLen = produced;
    if (capacity < produced) return OV_E_BUFFER_TOO_SMALL;
    if (produced != 0) std::memcpy(out, m_pIntermediateBuf, produced);
    return OV_S_OK;
}

OV_STATUSCODE CLZS::Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                             unsigned int& outLen) {
    OV_STATUSCODE status = OV_E_FAIL;
    // Decompress gives back at most 4096 bytes, so a longer input would make a stream that
    // cannot be restored, however small: refused like any other stream that cannot be made.
    if (in != nullptr && inLen <= sm_uiIntermediateBufLen) {
        const ov::lzs::Outcome r = ov::lzs::CompressBlock(
            *m_pCompressWork, in, inLen, m_pIntermediateBuf, sm_uiIntermediateBufLen);
        if (r.complete) status = deliver(static_cast<unsigned int>(r.produced), out, outLen);
    }
    // Wiped on every path: the buffer held the caller's data.
    ov::SecureZero(m_pIntermediateBuf, sm_uiIntermediateBufLen);
    if (status == OV_E_FAIL)
        OV_LOG(LOG_LEVEL_ERROR, "CLZS::Compress", "Failed to compress input data");
    return status;
}

OV_STATUSCODE CLZS::Decompress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                               unsigned int& outLen) {
    OV_STATUSCODE status = OV_E_FAIL;
    if (in != nullptr && inLen != 0) {
        const ov::lzs::Outcome r = ov::lzs::DecompressBlock(
            *m_pDecompressWork, in, inLen, m_pIntermediateBuf, sm_uiIntermediateBufLen);
        if (r.complete) status = deliver(static_cast<unsigned int>(r.produced), out, outLen);
    }
    ov::SecureZero(m_pIntermediateBuf, sm_uiIntermediateBufLen);
    if (status == OV_E_FAIL) {
        OV_LOG(LOG_LEVEL_ERROR, "CLZS::Decompress", "Failed to decompress input data");
    }
    return status;
}
