#pragma once
// Test support: a private folder for a test's files, removed with what it holds, with wide
// paths as this platform writes them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/text_convert.h"

namespace ovtest {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        base_ = std::filesystem::temp_directory_path() /
                ("ovutils-" + std::to_string(stamp) + "-" + std::to_string(random()));
        std::filesystem::create_directories(base_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder itself, and a file in it, as wide paths.
    std::wstring Dir() const {
#if defined(_WIN32)
        return base_.wstring();
#else
        return ov::foundation::Utf8ToWide(base_.string());
#endif
    }
    std::wstring Path(const std::wstring& name) const {
#if defined(_WIN32)
        return Dir() + L"\\" + name;
#else
        return Dir() + L"/" + name;
#endif
    }

    // A file in it as the standard library names it.
    std::filesystem::path FsPath(const std::wstring& name) const {
#if defined(_WIN32)
        return std::filesystem::path(Path(name));
#else
        return std::filesystem::path(ov::foundation::WideToUtf8(Path(name)));
#endif
    }

    // Writes the bytes as they are into the named file; returns its wide path.
    std::wstring Write(const std::wstring& name, const std::string& bytes) const {
        std::ofstream(FsPath(name), std::ios::binary) << bytes;
        return Path(name);
    }

private:
    std::filesystem::path base_;
};

}  // namespace ovtest
