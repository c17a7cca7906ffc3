#pragma once
// Test support: one value read through GetRegistryValue into a guarded buffer, the bytes a
// wide text is stored as, and the tables of reads the registry tests check.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"

namespace ovtest {

struct RegistryRead {
    OV_STATUSCODE status;
    unsigned int size;
    unsigned int type;
    std::vector<unsigned char> data;    // the bytes written, `size` of them
    std::vector<unsigned char> buffer;  // the whole capacity after the call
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
    r.buffer.assign(buf.begin(), buf.begin() + capacity);
    return r;
}

// The text a reader of wide characters finds in `buffer`: up to the first whole zero
// character, or for a list up to the empty string that ends it (so the list "a" gives "a\0").
// Null when the buffer ends first.
inline std::optional<std::wstring> TextUpToTerminator(const std::vector<unsigned char>& buffer,
                                                      bool list) {
    std::wstring text;
    for (std::size_t at = 0; at + sizeof(wchar_t) <= buffer.size(); at += sizeof(wchar_t)) {
        wchar_t c = 0;
        std::memcpy(&c, buffer.data() + at, sizeof c);
        if (c == L'\0' && (!list || text.empty() || text.back() == L'\0')) return text;
        text.push_back(c);
    }
    return std::nullopt;
}

inline std::vector<unsigned char> WideBytes(const std::wstring& text) {
    std::vector<unsigned char> out(text.size() * sizeof(wchar_t));
    if (!out.empty()) std::memcpy(out.data(), text.data(), out.size());
    return out;
}

// A value as a read gives it back.
struct ValueCase {
    const wchar_t* name;
    unsigned int type;
    std::vector<unsigned char> data;
};

// Reads each value of the table from `key`: found, with its type, size and bytes.
inline void ExpectValues(HKEY root, const std::wstring& key, const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases) {
        const RegistryRead r = ReadRegistry(root, key, c.name);
        ASSERT_EQ(r.status, OV_S_OK) << ov::foundation::WideToUtf8(c.name);
        EXPECT_EQ(r.type, c.type) << ov::foundation::WideToUtf8(c.name);
        EXPECT_EQ(r.size, c.data.size()) << ov::foundation::WideToUtf8(c.name);
        EXPECT_EQ(r.data, c.data) << ov::foundation::WideToUtf8(c.name);
    }
}

// A text value read into `capacity` bytes.
struct TextCase {
    const wchar_t* name;
    unsigned int capacity;
    OV_STATUSCODE status;
    unsigned int size;  // on success the value's byte count, else the bytes needed
    std::wstring text;  // what a reader finds, on success
};

inline void ExpectTextReads(HKEY root, const std::wstring& key,
                            const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        const std::string what =
            ov::foundation::WideToUtf8(c.name) + " in " + std::to_string(c.capacity);
        const RegistryRead r = ReadRegistry(root, key, c.name, c.capacity);
        ASSERT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.size, c.size) << what;
        if (r.status != OV_S_OK) continue;
        EXPECT_EQ(TextUpToTerminator(r.buffer, r.type == REG_MULTI_SZ), c.text) << what;
    }
}

}  // namespace ovtest
