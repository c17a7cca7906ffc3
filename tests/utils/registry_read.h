#pragma once
// Test support: one value read through GetRegistryValue into a guarded buffer, and the bytes
// a wide text is stored as.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ovruntime/utils.h"

namespace ovtest {

struct RegistryRead {
    OV_STATUSCODE status;
    unsigned int size;
    unsigned int type;
    std::vector<unsigned char> data;  // the bytes written, `size` of them
};

// Reads into `capacity` bytes and checks that nothing was written past them.
inline RegistryRead ReadRegistry(HKEY root, const std::wstring& key, const std::wstring& name,
                                 unsigned int capacity = 512, bool view64 = false) {
    std::vector<unsigned char> buf(capacity + 1, 0xAA);
    RegistryRead r{};
    r.size = capacity;
    r.type = 0xDEAD;
    r.status =
        OVRuntime::Utils::GetRegistryValue(root, key, name, buf.data(), r.size, r.type, view64);
    EXPECT_EQ(buf[capacity], 0xAA) << "wrote past the capacity";
    if (r.status == OV_S_OK) r.data.assign(buf.begin(), buf.begin() + r.size);
    return r;
}

inline std::vector<unsigned char> WideBytes(const std::wstring& text) {
    std::vector<unsigned char> out(text.size() * sizeof(wchar_t));
    if (!out.empty()) std::memcpy(out.data(), text.data(), out.size());
    return out;
}

}  // namespace ovtest
