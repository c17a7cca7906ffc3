#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/settings.h"
#include "ovruntime/logger.h"
#include "platform/utils/linux/registry_files.h"

namespace ov::platform {

namespace {

constexpr const char* kLogFunction = "ov::platform::Hive::Parse";

void LogTooLarge(const std::string& path, std::uintmax_t size) {
    OV_LOG(LOG_LEVEL_ERROR, kLogFunction,
           "%s: %ju bytes or more, larger than the %ju bytes a registry file may have; refused",
           path.c_str(), size, static_cast<std::uintmax_t>(kMaxHiveBytes));
}

// The whole file, at most kMaxHiveBytes of it; false (logged) when it is larger, now or by the
// time it is read.
bool ReadHiveFile(const std::string& path, std::uintmax_t statSize, std::string& bytes) {
    if (statSize > kMaxHiveBytes) {
        LogTooLarge(path, statSize);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // As many bytes as the file had, and more only if it grew meanwhile; never more than one
    // byte past the cap.
    const std::size_t limit = static_cast<std::size_t>(kMaxHiveBytes) + 1;
    std::size_t want = static_cast<std::size_t>(statSize) + 1;
    bytes.clear();
    while (in && bytes.size() < limit) {
        const std::size_t had = bytes.size();
        bytes.resize(std::min(limit, had + want));
        in.read(bytes.data() + had, static_cast<std::streamsize>(bytes.size() - had));
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        want = std::size_t{1} << 16;
    }
    if (bytes.size() > kMaxHiveBytes) {
        LogTooLarge(path, bytes.size());
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const Hive> LoadRegistry() {
    namespace fs = std::filesystem;
    using Stamp = std::tuple<std::string, std::uintmax_t, long long>;
    static std::mutex mutex;
    static std::string cachedDir;
    static std::vector<Stamp> cachedStamps;
    static std::shared_ptr<const Hive> cached;

    const std::string dir = ov::foundation::Setting(ov::foundation::SettingId::RegistryDir);
    std::vector<Stamp> stamps;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        if (ext != ".reg") continue;
        // One stat per file: this runs on every read to notice changed hives.
        struct stat st {};
        std::string path = it->path().string();
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        stamps.emplace_back(
            std::move(path), static_cast<std::uintmax_t>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    }
    std::sort(stamps.begin(), stamps.end());

    std::lock_guard<std::mutex> lock(mutex);
    if (cached && dir == cachedDir && stamps == cachedStamps) return cached;
    auto hive = std::make_shared<Hive>();
    for (const Stamp& s : stamps) {
        const std::string& path = std::get<0>(s);
        std::string bytes;
        if (!ReadHiveFile(path, std::get<1>(s), bytes)) continue;
        hive->Parse(bytes, path);
    }
    cachedDir = dir;
    cachedStamps = std::move(stamps);
    cached = std::move(hive);
    return cached;
}

struct RegistryKey::State {
    std::shared_ptr<const Hive> hive;  // keeps `key` alive
    const Key* key = nullptr;
};

// One view only: the flag changes nothing.
std::optional<RegistryKey> RegistryKey::Open(HKEY root, std::wstring_view subKey, bool view64,
                                             std::error_code* error) {
    static_cast<void>(view64);
    std::shared_ptr<const Hive> hive = LoadRegistry();
    const Key* key = hive->Find(root, subKey);
    if (key == nullptr) {
        if (error != nullptr) *error = errc::not_found;
        return std::nullopt;
    }
    if (error != nullptr) error->clear();
    return RegistryKey(std::make_shared<const State>(State{std::move(hive), key}));
}

std::error_code RegistryKey::Query(std::wstring_view valueName, unsigned char* data,
                                   unsigned int& size, unsigned int& type) const {
    const Key* key = m_state->key;
    const auto it = key->values.find(FoldedName(valueName));
    if (it == key->values.end()) return errc::not_found;
    const Value& v = it->second;
    type = v.type;
    const auto needed = static_cast<unsigned int>(v.data.size());
    if (data != nullptr && needed > size) {
        size = needed;
        return errc::buffer_too_small;
    }
    // The stored bytes as they are, as RegQueryValueExW gives them; text is terminated above
    // this layer, where the caller's capacity is known.
    if (data != nullptr) std::copy(v.data.begin(), v.data.end(), data);
    size = needed;
    return {};
}

}  // namespace ov::platform
