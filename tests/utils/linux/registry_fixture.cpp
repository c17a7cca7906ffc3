// The test key as registry files: every Set adds one file of its own, later in the library's
// order, so each change is a new file the library notices and nothing depends on the
// resolution of file times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "foundation/text_convert.h"
#include "platform/utils/registry_key.h"
#include "support/env.h"
#include "utils/registry_fixture.h"

namespace ovtest {

namespace {

// A name as the file quotes it.
std::string Quoted(const std::wstring& name) {
    if (name.empty()) return "@";
    std::string out = "\"";
    for (const char c : ov::foundation::WideToUtf8(name)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Text in the file is UTF-16 little-endian, whatever the width of wchar_t.
std::vector<unsigned char> Utf16Le(const std::wstring& text) {
    std::vector<unsigned char> out;
    auto unit = [&out](unsigned int u) {
        out.push_back(static_cast<unsigned char>(u & 0xFF));
        out.push_back(static_cast<unsigned char>(u >> 8));
    };
    for (const wchar_t c : text) {
        const auto u = static_cast<unsigned int>(c);
        if (u > 0xFFFF) {
            unit(0xD800 + ((u - 0x10000) >> 10));
            unit(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            unit(u);
        }
    }
    return out;
}

}  // namespace

struct TestRegistryKey::State {
    std::string dir;
    std::optional<ScopedEnv> env;
    int files = 0;
};

TestRegistryKey::TestRegistryKey(HKEY root)
    : m_root(root),
      m_path(L"Software\\OvruntimeTests\\" + std::to_wstring(::getpid())),
      m_state(std::make_unique<State>()) {
    char dir[] = "/tmp/ovregXXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    m_state->dir = dir;
    m_state->env.emplace("OVRUNTIME_REGISTRY_DIR", m_state->dir);
}

TestRegistryKey::~TestRegistryKey() {
    m_state->env.reset();
    std::error_code ec;
    if (!m_state->dir.empty()) std::filesystem::remove_all(m_state->dir, ec);
}

void TestRegistryKey::Set(const std::wstring& name, unsigned int type, const void* data,
                          unsigned int size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> stored(bytes, bytes + size);
    if (ov::platform::IsTextType(type)) {
        ASSERT_EQ(size % sizeof(wchar_t), 0U) << "text of whole wide characters only";
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (size != 0) std::memcpy(text.data(), data, size);
        stored = Utf16Le(text);
    }
    char form[24];
    std::snprintf(form, sizeof form, "=hex(%x):", type);  // the type in hex, as the files have it
    std::string line = Quoted(name) + form;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : ",", stored[i]);
        line += hex;
    }
    const char* rootName = m_root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    char file[32];
    std::snprintf(file, sizeof file, "/%04d.reg", m_state->files++);
    std::ofstream out(m_state->dir + file, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\n\n[" << rootName << "\\"
        << ov::foundation::WideToUtf8(m_path) << "]\n"
        << line << "\n";
    ASSERT_TRUE(out.flush()) << "writing " << m_state->dir << file;
}

}  // namespace ovtest
