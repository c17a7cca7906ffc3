#include "platform/utils/version_source.h"
#include "platform/foundation/error.h"

namespace ov::platform {

namespace {

// No Windows runs underneath Linux: every check fails and the version record cannot be read.
class LinuxVersionSource final : public VersionSource {
public:
    bool Verify(std::uint32_t, const WindowsVersion&, VersionCondition) const override {
        return false;
    }
    std::optional<WindowsVersion> Reported(std::error_code& error) const override {
        error = errc::not_supported;
        return std::nullopt;
    }
    bool HasProductInfo() const override { return false; }
    std::uint32_t ProductInfo(std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) const override {
        return 0;
    }
};

}  // namespace

std::shared_ptr<const VersionSource> SystemVersionSource() {
    return std::make_shared<LinuxVersionSource>();
}

}  // namespace ov::platform
