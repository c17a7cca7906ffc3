#include "platform/utils/version_source.h"

#include <mutex>

namespace ov {

namespace {

// No Windows runs underneath Linux: every check fails and the version record cannot be read.
class LinuxVersionSource final : public VersionSource {
public:
    std::optional<WindowsVersion> Verified() const override { return std::nullopt; }
    std::optional<WindowsVersion> Reported(long& lastError) const override {
        lastError = kErrorCallNotImplemented;
        return std::nullopt;
    }
    bool HasProductInfo() const override { return false; }
    std::uint32_t ProductInfo(std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) const override {
        return 0;
    }

private:
    static constexpr long kErrorCallNotImplemented = 120;
};

std::mutex gs_sourceMutex;
std::shared_ptr<const VersionSource> gs_source;

}  // namespace

std::shared_ptr<const VersionSource> CurrentVersionSource() {
    std::lock_guard<std::mutex> lock(gs_sourceMutex);
    if (!gs_source) gs_source = std::make_shared<LinuxVersionSource>();
    return gs_source;
}

void SetVersionSource(std::shared_ptr<const VersionSource> source) {
    std::lock_guard<std::mutex> lock(gs_sourceMutex);
    gs_source = std::move(source);
}

}  // namespace ov
