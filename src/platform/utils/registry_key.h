#pragma once
// The registry as the general utilities and device identity read it: open a key, query its
// values. Windows: the system's registry. Linux: read-only hive files (linux/registry_files.h).
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "ovruntime/registry.h"
#include "platform/foundation/error.h"

namespace ov::platform {

// Whether values of `type` hold text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): wide characters,
// terminated.
constexpr bool IsTextType(unsigned int type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// An opened key, read only.
class RegistryKey {
public:
    // Null when the key cannot be opened, with the reason in `error` when it is given (one
    // meaning errc::not_found for a key that does not exist). With `view64` the key is read
    // in the 64-bit view where the system has two; elsewhere the flag changes nothing.
    static std::optional<RegistryKey> Open(HKEY root, std::wstring_view subKey, bool view64 = false,
                                           std::error_code* error = nullptr);

    // Copies the value into data (capacity `size` bytes). Returns no error with size set to the
    // byte count; one meaning errc::buffer_too_small with size set to the byte count needed
    // (data is left alone); one meaning errc::not_found when there is no such value; another
    // error of the system otherwise. A null data asks for the size. `type` receives the value's
    // type whenever the value exists.
    std::error_code Query(std::wstring_view valueName, unsigned char* data, unsigned int& size,
                          unsigned int& type) const;

    struct State;  // the platform's: an open key, or a key of a loaded hive

private:
    explicit RegistryKey(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
    std::shared_ptr<const State> m_state;
};

}  // namespace ov::platform
