#pragma once
// Where the OS version functions get their answers: the system's version check, its version
// record and its product information. On Linux no Windows is underneath; tests install a
// source that reports a chosen Windows release.
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

namespace ov::platform {

// A version as the system's calls describe one.
struct WindowsVersion {
    std::uint32_t platformId = 2;  // 1 Windows 9x family, 2 NT
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint16_t servicePackMajor = 0;
    std::uint16_t servicePackMinor = 0;
    std::uint8_t productType = 1;  // 1 workstation, 2 domain controller, 3 server
};

// The fields a version check compares, with the system's own bit values.
enum VersionField : std::uint32_t {
    kVersionMinor = 0x01,
    kVersionMajor = 0x02,
    kVersionPlatformId = 0x08,
    kVersionServicePackMajor = 0x20,
    kVersionProductType = 0x80,
};

enum class VersionCondition {
    Equal,
    // Every named field at least the wanted one; major, minor and service pack compared as one
    // ordered triple (a later minor version passes whatever its service pack).
    GreaterOrEqual,
};

class VersionSource {
public:
    virtual ~VersionSource() = default;
    // Whether the running system satisfies `wanted` in each field of `fields` under the
    // condition; false where no Windows is underneath.
    virtual bool Verify(std::uint32_t fields, const WindowsVersion& wanted,
                        VersionCondition condition) const = 0;
    // The version record reading call, which may report another version than the check
    // (compatibility shims); nullopt with `error` set when the call fails.
    virtual std::optional<WindowsVersion> Reported(std::error_code& error) const = 0;
    // Whether the product-information call exists at all.
    virtual bool HasProductInfo() const = 0;
    // The product type for a version; 0 when unknown.
    virtual std::uint32_t ProductInfo(std::uint32_t major, std::uint32_t minor,
                                      std::uint32_t spMajor, std::uint32_t spMinor) const = 0;
};

// The source in use: the platform's own unless a test replaced it.
std::shared_ptr<const VersionSource> CurrentVersionSource();
// Replaces the source; null restores the platform's own. Queries running meanwhile finish on
// the source they started with.
void SetVersionSource(std::shared_ptr<const VersionSource> source);

// The platform's own source (defined by each platform).
std::shared_ptr<const VersionSource> SystemVersionSource();

}  // namespace ov::platform
