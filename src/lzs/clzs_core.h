#pragma once
// The state behind CLZS: the two engines' work areas and the intermediate buffer, in one
// allocation per object. Every call that uses the buffer wipes it before it returns, whatever
// the outcome.
#include "lzs/lzs_engine.h"
#include "ovruntime/lzs.h"

class CLZS::Core {
public:
    static constexpr unsigned int kIntermediateBufLen = 4096;

    Core() = default;
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    OV_STATUSCODE Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                           unsigned int& outLen);
    OV_STATUSCODE Decompress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                             unsigned int& outLen);

    // What a call left behind in the intermediate buffer (all zero after every call).
    const unsigned char* IntermediateBuffer() const { return m_intermediateBuf; }

private:
    OV_STATUSCODE deliver(unsigned int produced, unsigned char* out, unsigned int& outLen);
    // Decompress's two ways: into the caller's area when it holds any result, else through
    // the intermediate buffer.
    OV_STATUSCODE decompressInto(const unsigned char* in, unsigned int inLen, unsigned char* out,
                                 unsigned int& outLen);
    OV_STATUSCODE decompressBuffered(const unsigned char* in, unsigned int inLen,
                                     unsigned char* out, unsigned int& outLen);

    ov::lzs::CompressWork m_compressWork{};
    ov::lzs::DecompressWork m_decompressWork{};
    unsigned char m_intermediateBuf[kIntermediateBufLen]{};
};
