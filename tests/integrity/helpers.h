#pragma once
// Shared fixtures of the integrity tests: a private scratch directory, file writing, ended and
// live process ids, and (on Linux) the process's one log capture: the logger is installed once
// per process, so every test of a run shares the same journal socket and drains it before it
// looks. The Windows logger writes to the event log, which a test process cannot read back,
// so record checks are Linux-only (OVTEST_LOG_CAPTURE).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "support/log_capture.h"
#define OVTEST_LOG_CAPTURE 1
#endif

#include "support/child_process.h"

namespace ovtest {

#ifdef OVTEST_LOG_CAPTURE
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
#endif

// Installs the logger before a test runs code that logs.
inline void InstallLogger() {
#ifdef OVTEST_LOG_CAPTURE
    SharedLog();
#endif
}

class ScratchDir {
public:
    ScratchDir() {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path p = base / ("ovint" + std::to_string(seed()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p.generic_string();
                return;
            }
        }
        throw std::runtime_error("cannot make a scratch directory");
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path_), ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to `name` (directories on the way are created) and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream f(std::filesystem::path(full), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) throw std::runtime_error("cannot write " + full);
        return full;
    }

private:
    std::string path_;  // '/' separated on every platform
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

// The id of a process that has ended (and, on Linux, been reaped).
inline unsigned int EndedPid() {
#ifdef _WIN32
    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, MAX_PATH);
    Process child({std::string(system) + "\\cmd.exe", "/c", "exit 0"});
#else
    Process child({"/bin/true"});
#endif
    if (child.Wait() != 0) throw std::runtime_error("the short-lived process did not end well");
    return static_cast<unsigned int>(child.pid());
}

inline unsigned int LivePid() {
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned int>(::getpid());
#endif
}

}  // namespace ovtest
