#pragma once
// The registry of Linux: read-only hive files (platform/utils/registry_hive.h) behind
// RegistryKey.
//
// Layout: every regular file whose name ends in ".reg" directly under the directory setting
// OVRUNTIME_REGISTRY_DIR, read in byte order of the file names; a later file adds to and
// overrides what earlier ones said.
//
// Memory: a file larger than kMaxHiveBytes is refused whole (logged).
#include <cstdint>
#include <memory>

#include "platform/utils/registry_hive.h"
#include "platform/utils/registry_key.h"

namespace ov::platform {

// The largest hive file read. The product's own hives hold a few keys of device details and
// version facts (a few kilobytes); this leaves room for large exports of whole branches.
inline constexpr std::uintmax_t kMaxHiveBytes = 4U << 20;

// The hive of the directory setting. Reread when the set of files, a size or a modification
// time changes; otherwise the cached one is returned.
std::shared_ptr<const Hive> LoadRegistry();

}  // namespace ov::platform
