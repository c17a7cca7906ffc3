/*
 * Keeps one process-wide version source behind a mutex, making the platform's own on first use and
 * again after null was set.
 */
#include "platform/utils/version_source.h"

#include <mutex>

namespace ov::platform {

namespace {

std::mutex gs_sourceMutex;
std::shared_ptr<const VersionSource> gs_source;

}  // namespace

std::shared_ptr<const VersionSource> CurrentVersionSource() {
    std::lock_guard<std::mutex> lock(gs_sourceMutex);
    if (!gs_source) gs_source = SystemVersionSource();
    // The caller's copy shares ownership, so it outlives a replacement.
    return gs_source;
}

void SetVersionSource(std::shared_ptr<const VersionSource> source) {
    std::lock_guard<std::mutex> lock(gs_sourceMutex);
    gs_source = std::move(source);
}

}  // namespace ov::platform
