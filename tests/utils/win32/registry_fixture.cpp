// The test key as a real key of the system's registry, named after this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "utils/registry_fixture.h"

namespace ovtest {

struct TestRegistryKey::State {};

TestRegistryKey::TestRegistryKey(HKEY root)
    : m_root(root),
      m_path(L"Software\\OvruntimeTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::GetTickCount())) {}

TestRegistryKey::~TestRegistryKey() {
    for (const REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, m_path.c_str(), 0, KEY_ALL_ACCESS | view, &key) !=
            ERROR_SUCCESS)
            continue;
        ::RegDeleteTreeW(key, nullptr);
        ::RegCloseKey(key);
        ::RegDeleteKeyExW(m_root, m_path.c_str(), view, 0);
    }
}

void TestRegistryKey::Set(const std::wstring& name, unsigned int type, const void* data,
                          unsigned int size) {
    // Non-zero bytes after the value keep the system from adding a terminator of its own.
    std::vector<BYTE> bytes(size + sizeof(wchar_t), 0x58);
    if (size != 0) std::memcpy(bytes.data(), data, size);
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(m_root, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, bytes.data(), size), ERROR_SUCCESS);
    ::RegCloseKey(key);
}

}  // namespace ovtest
