/*
 * Exposes the CLZS codec as two C functions that differ only in the member function they hand to
 * one shared runner. The runner checks pointers and sizes, narrows the lengths to the codec's
 * unsigned int, runs the step and passes back its status and length.
 */
#include <algorithm>

#include "capi/capi_support.h"
#include "ovruntime/lzs.h"

namespace {

using Step = OV_STATUSCODE (CLZS::*)(const unsigned char*, unsigned int, unsigned char*,
                                     unsigned int&);

std::int32_t Run(Step step, const std::uint8_t* in, std::size_t in_len, std::uint8_t* out,
                 std::size_t out_cap, std::size_t* out_len) {
    if (out_len == nullptr || (in == nullptr && in_len != 0) || (out == nullptr && out_cap != 0))
        return OV_E_INVALID_PARAMETER;
    // An input length is refused, not clamped as the capacity is, since a shortened input would be
    // different data.
    if (!ov::capi::FitsUnsigned(in_len)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        static const unsigned char kNothing = 0;
        CLZS codec;
        // Results never exceed 4096 bytes, so a larger capacity is as good as the largest.
        auto length = static_cast<unsigned int>(
            std::min<std::size_t>(out_cap, static_cast<unsigned int>(-1)));
        // The length goes in as the capacity and comes back by reference. A null input, possible
        // here only with in_len 0, is swapped for a static byte's address so the codec gets a real
        // pointer.
        const OV_STATUSCODE status = (codec.*step)(in != nullptr ? in : &kNothing,
                                                   static_cast<unsigned int>(in_len), out, length);
        // On any other status *out_len keeps the caller's old value.
        if (status == OV_S_OK || status == OV_E_BUFFER_TOO_SMALL) *out_len = length;
        return static_cast<std::int32_t>(status);
    });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_lzs_compress(const std::uint8_t* in, std::size_t in_len, std::uint8_t* out,
                                     std::size_t out_cap, std::size_t* out_len) {
    return Run(&CLZS::Compress, in, in_len, out, out_cap, out_len);
}

std::int32_t OV_CALL ov_lzs_decompress(const std::uint8_t* in, std::size_t in_len,
                                       std::uint8_t* out, std::size_t out_cap,
                                       std::size_t* out_len) {
    return Run(&CLZS::Decompress, in, in_len, out, out_cap, out_len);
}

}  // extern "C"
