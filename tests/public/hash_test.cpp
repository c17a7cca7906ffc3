// The digest cache through the public header: known digests of files and buffers, the entry
// pinned to a process, reset, the list with its error value and the cache's trim size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ovruntime/hash_manager.h"
// The C header beside the C++ one takes its status codes from status.h.
#ifndef OV_C_NO_STATUS_CODES
#define OV_C_NO_STATUS_CODES
#endif
#include "ovruntime/ovruntime.h"

namespace {

namespace fs = std::filesystem;

const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kAbcd = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

class PublicHash : public ::testing::Test {
protected:
    CSha256HashManagerImpl& hashes = CSha256HashManagerImpl::AcquireInstance();
    // A folder of the test's own, whose name is not ASCII, so that the wide path has to reach
    // the system as the same name: é and 中 as this platform spells a file name (UTF-8 bytes
    // on Linux, UTF-16 on Windows) and as its wide text.
    const std::string stamp =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
    const fs::path dir =
        fs::temp_directory_path() / fs::path(L"ovpublic-hash-\u00e9\u4e2d-" + Ascii(stamp));
    const std::wstring wideDir = dir.wstring();
    static constexpr wchar_t kSep = L'\\';
#else
    const fs::path dir =
        fs::temp_directory_path() / ("ovpublic-hash-\xc3\xa9\xe4\xb8\xad-" + stamp);
    const std::wstring wideDir =
        Ascii(fs::temp_directory_path().string()) + L"/ovpublic-hash-\u00e9\u4e2d-" + Ascii(stamp);
    static constexpr wchar_t kSep = L'/';
#endif

    static std::wstring Ascii(const std::string& text) {
        return {text.begin(), text.end()};
    }

    void SetUp() override {
        fs::create_directories(dir);
        hashes.ResetHashCache();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The wide path of the file `name` (ASCII) in the folder.
    std::wstring Path(const std::string& name) const {
        return wideDir + kSep + Ascii(name);
    }
    std::wstring Write(const std::string& name, const std::string& contents) {
        std::ofstream(dir / name, std::ios::binary) << contents;
        return Path(name);
    }
    // The digest of `path` as hex, or the status's name when it fails.
    std::string Hash(const std::wstring& path, unsigned int pid = 0) {
        unsigned char out[32] = {};
        const OV_STATUSCODE status = hashes.GetHashSHA256(path.c_str(), out, 32, pid);
        return status == OV_S_OK ? Hex(out, 32) : OvStatusName(status);
    }
};

TEST_F(PublicHash, FilesAndBuffersGiveTheirKnownDigests) {
    const std::wstring abc = Write("abc", "abc");
    EXPECT_EQ(Hash(abc), kAbc);
    EXPECT_EQ(Hash(Write("empty", "")), "OV_E_INVALID_PARAMETER") << "an empty file has none";
    EXPECT_EQ(Hash(Path("missing")), "OV_E_FILE_NOT_FOUND");
    EXPECT_EQ(Hash(Path("no-folder") + kSep + L"x"), "OV_E_INVALID_PARAMETER");
    EXPECT_EQ(Hash(wideDir), "OV_E_INVALID_PARAMETER") << "a folder is no file";
    unsigned char out[32] = {};
    EXPECT_EQ(hashes.GetHashSHA256(abc.c_str(), out, 31, 0), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(hashes.GetHashSHA256(nullptr, out, 32, 0), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(hashes.GetHashSHA256(abc.c_str(), nullptr, 32, 0), OV_E_INVALID_PARAMETER);

    unsigned char text[] = "abc";
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(text, 3), kAbc);
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(text, 0), kEmpty);
    EXPECT_EQ(CSha256HashManagerImpl::GetHashSHA256(nullptr, 0), "");
    EXPECT_EQ(&CSha256HashManagerImpl::AcquireInstance(), &hashes);
}

TEST_F(PublicHash, APinnedEntryKeepsItsDigestAndResetDropsIt) {
    const std::wstring file = Write("pinned", "abc");
    EXPECT_EQ(Hash(file, 4242), kAbc);
    Write("pinned", "abcd");
    EXPECT_EQ(Hash(file, 4242), kAbc) << "pinned to its process";
    EXPECT_EQ(Hash(file), kAbc) << "the general entry answers without looking at the file";
    // Another process finds the general entry stale (the size changed) and hashes anew.
    EXPECT_EQ(Hash(file, 4343), kAbcd);
    EXPECT_EQ(Hash(file), kAbcd);
    EXPECT_EQ(Hash(file, 4242), kAbc);
    hashes.ResetHashCache();
    EXPECT_EQ(Hash(file, 4242), kAbcd);
}

TEST_F(PublicHash, TheListGivesTheErrorValueForEachFailure) {
    const std::wstring abc = Write("a", "abc");
    const std::wstring abcd = Write("b", "abcd");
    const std::wstring missing = Path("missing");
    std::vector<std::string> out{"kept"};
    EXPECT_EQ(hashes.GetHashSHA256List({abc, missing, abcd}, out, "ERR"), OV_E_PARTIAL_FAILURE);
    ASSERT_EQ(out.size(), 4U) << "appended to what was there";
    EXPECT_EQ(out[0], "kept");
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(out[1].data()), out[1].size()), kAbc);
    EXPECT_EQ(out[2], "ERR");
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(out[3].data()), out[3].size()), kAbcd);

    out.clear();
    EXPECT_EQ(hashes.GetHashSHA256List({abcd, abc}, out, "ERR"), OV_S_OK);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].size(), 32U);
    out.clear();
    EXPECT_EQ(hashes.GetHashSHA256List({}, out, "ERR"), OV_S_OK);
    EXPECT_TRUE(out.empty());
    // A path cut at an embedded zero names the file before it, as the C string would.
    EXPECT_EQ(hashes.GetHashSHA256List({abc + L'\0' + L"tail"}, out, "ERR"), OV_S_OK);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>(out[0].data()), 32), kAbc);
}

TEST_F(PublicHash, TheCListFormRefusesANullPath) {
    const std::wstring abc = Write("a", "abc");
    const wchar_t* paths[] = {abc.c_str(), nullptr};
    std::uint8_t digests[64] = {};
    std::int32_t hashed[2] = {7, 7};
    EXPECT_EQ(ov_sha256_file_list_w(paths, 2, digests, hashed), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(hashed[0], 7) << "nothing written";
    EXPECT_EQ(ov_sha256_file_list_w(paths, 1, nullptr, hashed), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov_sha256_file_list_w(nullptr, 0, nullptr, nullptr), OV_S_OK);
    EXPECT_EQ(ov_sha256_file_list_w(paths, 1, digests, hashed), OV_S_OK);
    EXPECT_EQ(hashed[0], 1);
    EXPECT_EQ(Hex(digests, 32), kAbc);
}

TEST_F(PublicHash, ACacheAtItsSizeIsTrimmedBeforeTheNextDigest) {
    const std::wstring first = Write("first", "abc");
    const std::wstring second = Write("second", "abc");
    EXPECT_EQ(Hash(first), kAbc);
    Write("first", "abcd");
    hashes.SetCacheSize(1);
    EXPECT_EQ(Hash(first), kAbc) << "a lookup trims nothing";
    EXPECT_EQ(Hash(second), kAbc);  // stored after a trim that drops the first
    EXPECT_EQ(Hash(first), kAbcd);
    hashes.SetCacheSize(512);
    EXPECT_EQ(Hash(second), kAbc);
    Write("second", "abcd");
    EXPECT_EQ(Hash(first), kAbcd);
    EXPECT_EQ(Hash(second), kAbc) << "kept while the cache is below its size";
}

}  // namespace
