#pragma once
// CLZS of ovruntime/lzs.h over the C interface (see ovruntime/over_c/mode.h): each call goes to
// ov_lzs_compress or ov_lzs_decompress, which keep no state between calls either.
#include "ovruntime/over_c/capi.h"

class CLZS {
public:
    CLZS() = default;
    CLZS(const CLZS&) = default;
    ~CLZS() = default;
    CLZS& operator=(const CLZS&) = default;

    OV_STATUSCODE Compress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                           unsigned int& outLen) {
        return run(&ov_lzs_compress, in, inLen, out, outLen);
    }
    OV_STATUSCODE Decompress(const unsigned char* in, unsigned int inLen, unsigned char* out,
                             unsigned int& outLen) {
        return run(&ov_lzs_decompress, in, inLen, out, outLen);
    }

private:
    using Step = std::int32_t(OV_CALL*)(const std::uint8_t*, std::size_t, std::uint8_t*,
                                        std::size_t, std::size_t*);

    // A null input fails as the exported class fails it; a null output is no capacity.
    static OV_STATUSCODE run(Step step, const unsigned char* in, unsigned int inLen,
                             unsigned char* out, unsigned int& outLen) {
        if (in == nullptr) return OV_E_FAIL;
        std::size_t len = 0;
        const std::int32_t status = step(in, inLen, out, out == nullptr ? 0 : outLen, &len);
        if (status == OV_S_OK || status == OV_E_BUFFER_TOO_SMALL)
            outLen = static_cast<unsigned int>(len);
        return ov::over_c::Status(status);
    }
};
