#pragma once
// Test support: a registry key of the test's own that it fills with values and the library
// then reads. On Linux the key lives in registry files of a fresh directory the library is
// pointed at for the key's lifetime; on Windows it is a real key under the given root,
// written with RegSetValueExW and removed with everything below it at the end.
#include <memory>
#include <string>

#include "ovruntime/utils.h"

namespace ovtest {

class TestRegistryKey {
public:
    explicit TestRegistryKey(HKEY root);
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    HKEY root() const { return m_root; }
    const std::wstring& path() const { return m_path; }

    // Stores exactly `size` bytes of `data` as the value; text is in wide characters as the
    // library returns it. Windows takes a zero character just past the given bytes as a
    // forgotten terminator and stores it too, so a value set here never has one there.
    void Set(const std::wstring& name, unsigned int type, const void* data, unsigned int size);
    void SetText(const std::wstring& name, unsigned int type, const std::wstring& text) {
        Set(name, type, text.data(), static_cast<unsigned int>(text.size() * sizeof(wchar_t)));
    }

private:
    struct State;
    HKEY m_root;
    std::wstring m_path;
    std::unique_ptr<State> m_state;
};

}  // namespace ovtest
