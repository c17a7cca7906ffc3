#pragma once
// Shared fixtures of the integrity tests: a private scratch directory, file writing, and the
// process's one log capture (the logger is installed once per process, so every test of a
// run shares the same journal socket and drains it before it looks).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>


#include "support/log_capture.h"

namespace ovtest {

inline LogCapture& SharedLog() {
    static LogCapture capture;
    return capture;
}

// The first record whose function is `function` and whose text contains `needle`, among those
// that arrive within a short quiet period.
inline std::optional<LogRecord> FindRecord(const std::string& function, const std::string& needle) {
    for (LogRecord& r : SharedLog().Drain()) {
        if (r.function() == function && r.text().find(needle) != std::string::npos) return r;
    }
    return std::nullopt;
}

class ScratchDir {
public:
    ScratchDir() {
        char dir[] = "/tmp/ovintXXXXXX";
        if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = dir;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to `name` (directories on the way are created) and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream f(full, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) throw std::runtime_error("cannot write " + full);
        return full;
    }

private:
    std::string path_;
};

inline std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

inline std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace ovtest
