#pragma once
// What every C entry point shares: the C header with the status codes taken from the C++ one,
// the exception barrier, and the copy into a caller's buffer.
#define OV_C_NO_STATUS_CODES
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "ovruntime/ovruntime.h"
#include "ovruntime/status.h"

namespace ov::capi {

// Runs `body` and turns whatever escapes it into a status: nothing of C++ crosses the C
// interface.
template <class Body>
std::int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return OV_E_OUT_OF_MEMORY;
    } catch (...) {
        return OV_E_FAIL;
    }
}

// The buffer contract of the header: text with its terminating zero, *len without it.
std::int32_t CopyText(const std::string& text, char* buf, std::size_t cap, std::size_t* len);
// Bytes: *len is their count.
std::int32_t CopyBytes(const void* data, std::size_t size, std::uint8_t* buf, std::size_t cap,
                       std::size_t* len);

// A size the C++ interface takes as unsigned int; false when it does not fit.
inline bool FitsUnsigned(std::size_t size) {
    return size <= static_cast<std::size_t>(static_cast<unsigned int>(-1));
}

}  // namespace ov::capi
