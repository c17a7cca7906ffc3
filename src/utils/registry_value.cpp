#include <algorithm>
#include <cstring>

#include "ovruntime/logger.h"
#include "ovruntime/utils.h"
#include "platform/utils/registry_key.h"
#include "utils/status.h"

namespace OVRuntime::Utils {

namespace {

// The bytes `count` bytes of stored text take once terminated: the stored bytes, the rest of a
// last character they cut short, and as many zero characters as it takes to end the text (one)
// or the list (an empty string). Equal to `count` when the stored bytes already end it. The
// terminator must be a whole aligned wide zero: a zero byte alone, or two straddling
// characters, end nothing for a reader of wide characters.
std::size_t TerminatedTextBytes(const unsigned char* data, std::size_t count, unsigned int type) {
    constexpr std::size_t kUnit = sizeof(wchar_t);
    const std::size_t units = (count + kUnit - 1) / kUnit;
    auto isZero = [&](std::size_t i) {
        const std::size_t end = std::min(count, (i + 1) * kUnit);
        return std::all_of(data + i * kUnit, data + end, [](unsigned char b) { return b == 0; });
    };
    if (type != REG_MULTI_SZ) {
        for (std::size_t i = 0; i < units; ++i)
            if (isZero(i)) return std::max(count, (i + 1) * kUnit);
        return (units + 1) * kUnit;
    }
    // A list ends at its first empty string: a zero at its start or right after another one.
    for (std::size_t i = 0; i < units; ++i)
        if (isZero(i) && (i == 0 || isZero(i - 1))) return std::max(count, (i + 1) * kUnit);
    if (units == 0) return kUnit;
    return (units + (isZero(units - 1) ? 1 : 2)) * kUnit;
}

}  // namespace

// The view flag picks the 64-bit registry view where the system has two.
OV_STATUSCODE GetRegistryValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                               unsigned char* data, unsigned int& size, unsigned int& type,
                               bool view64) {
    if (data == nullptr || size == 0) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::Utils::GetRegistryValue", "Invalid  arguments passed");
        return OV_E_INVALID_PARAMETER;
    }
    const std::optional<ov::platform::RegistryKey> key =
        ov::platform::RegistryKey::Open(root, subKey, view64);
    if (!key) return OV_E_FAIL;
    unsigned int count = size;
    unsigned int valueType = 0;
    const std::error_code error = key->Query(valueName, data, count, valueType);
    if (error) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::Utils::GetRegistryValue",
               "\nregQueryValueEx failed with error %ld\n", ov::platform::ReportedNumber(error));
        return ov::utils::FailureStatus(error);
    }
    type = valueType;
    if (count > size) {
        size = count;
        return OV_E_BUFFER_TOO_SMALL;
    }
    if (ov::platform::IsTextType(valueType)) {
        // Text comes back terminated within the caller's capacity, or not at all: a reader of
        // the buffer never runs past it.
        const std::size_t needed = TerminatedTextBytes(data, count, valueType);
        if (needed > size) {
            size = static_cast<unsigned int>(needed);
            return OV_E_BUFFER_TOO_SMALL;
        }
        if (needed > count) std::memset(data + count, 0, needed - count);
    }
    size = count;
    return OV_S_OK;
}

}  // namespace OVRuntime::Utils
