/*
 * Reads the Windows registry: Open turns a root and subkey into a handle held by a shared State,
 * and Query reads values through that handle. Copies of a RegistryKey share the State, and the
 * handle is closed when the last of them goes.
 */
#include "platform/utils/registry_key.h"

#include <windows.h>

#include <string>

namespace ov::platform {

namespace {

// The system reads a name up to its first zero character, so a name with one inside would
// reach another key or value than the caller's text; such a name names nothing.
bool IsWholeName(std::wstring_view name) {
    return name.find(L'\0') == std::wstring_view::npos;
}

std::error_code SystemError(LSTATUS rc) {
    return {static_cast<int>(rc), std::system_category()};
}

}  // namespace

struct RegistryKey::State {
    HKEY key = nullptr;
    ~State() {
        if (key != nullptr) ::RegCloseKey(key);
    }
};

std::optional<RegistryKey> RegistryKey::Open(HKEY root, std::wstring_view subKey, bool view64,
                                             std::error_code* error) {
    if (!IsWholeName(subKey)) {
        if (error != nullptr) *error = SystemError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    // A string_view need not end in a zero character, which the system call relies on, hence the
    // copy.
    const std::wstring path(subKey);
    REGSAM access = KEY_READ;
    if (view64) access |= KEY_WOW64_64KEY;
    auto state = std::make_shared<State>();
    const LSTATUS rc = ::RegOpenKeyExW(root, path.c_str(), 0, access, &state->key);
    if (error != nullptr) *error = SystemError(rc);
    if (rc != ERROR_SUCCESS) {
        // The destructor closes a non-null key, so after a failed open nothing may be left here
        // for it.
        state->key = nullptr;
        return std::nullopt;
    }
    return RegistryKey(std::move(state));
}

std::error_code RegistryKey::Query(std::wstring_view valueName, unsigned char* data,
                                   unsigned int& size, unsigned int& type) const {
    if (!IsWholeName(valueName)) return SystemError(ERROR_FILE_NOT_FOUND);
    const std::wstring name(valueName);
    DWORD valueType = REG_NONE;
    DWORD count = size;
    const LSTATUS rc =
        ::RegQueryValueExW(m_state->key, name.c_str(), nullptr, &valueType, data, &count);
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        type = valueType;
        // With null data the call succeeds and count is the size needed. A 10-byte value read into
        // 4 bytes gives ERROR_MORE_DATA and size 10. After other errors size and type keep the
        // caller's values.
        size = count;
    }
    return SystemError(rc);
}

}  // namespace ov::platform
