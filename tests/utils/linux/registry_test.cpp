#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"
#include "platform/utils/linux/registry_files.h"
#include "support/env.h"
#include "support/log_capture.h"
#include "utils/registry_read.h"

namespace {

using OVRuntime::Utils::GetRegistryValue;

const std::string kData = OVRT_TEST_DATA_DIR;
const std::wstring kDetails = L"Software\\Halvex\\Halvex Orvanta Client\\DeviceDetails";

// Points the registry at `dir` for as long as the result lives.
[[nodiscard]] ovtest::ScopedEnv UseHives(const std::string& dir) {
    return ovtest::ScopedEnv("OVRUNTIME_REGISTRY_DIR", dir);
}

using Read = ovtest::RegistryRead;
using ovtest::WideBytes;

Read Get(HKEY root, const std::wstring& key, const std::wstring& name, unsigned int capacity = 512,
         bool view64 = false) {
    return ovtest::ReadRegistry(root, key, name, capacity, view64);
}

std::vector<unsigned char> Range(unsigned first, unsigned count) {
    std::vector<unsigned char> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(first + i));
    return out;
}

// The forms of the registry file that the test key's own files (hex only) do not write: quoted
// text with escapes, the default value, dword, a byte list over two lines, text outside the
// Basic Multilingual Plane, a short root and the second root.
TEST(UtilsRegistryHiveFiles, ValueForms) {
    const auto hives = UseHives(kData + "/hive_basic");
    const std::wstring nul(1, L'\0');
    const std::vector<ovtest::ValueCase> cases = {
        {L"UDID", REG_SZ, WideBytes(L"0123456789abcdef0123456789abcdef01234567" + nul)},
        {L"Manufacturer", REG_SZ, WideBytes(L"Tarn \"Quoted\" Works\\Unit" + nul)},
        {L"", REG_SZ, WideBytes(L"default text" + nul)},
        {L"Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {L"Smile", REG_SZ, WideBytes(std::wstring(1, static_cast<wchar_t>(0x1F600)) + nul)},
        {L"Long", REG_BINARY, Range(0, 32)},  // continued over two lines
        {L"Unicode", REG_SZ,
         WideBytes(L"na\u00efve " + std::wstring(1, static_cast<wchar_t>(0x1F600)) + nul)},
    };
    ovtest::ExpectValues(HKEY_LOCAL_MACHINE, kDetails, cases);
    // The values device identity reads.
    const Read id = Get(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion",
                        L"DigitalProductId");
    ASSERT_EQ(id.status, OV_S_OK);
    EXPECT_EQ(id.data, (std::vector<unsigned char>{0xa4, 0, 0, 0, 3, 0, 0, 0}));

    // Keys compare without case, a trailing separator changes nothing, either view reads them.
    const Read expected = Get(HKEY_LOCAL_MACHINE, kDetails, L"UDID");
    for (const wchar_t* key : {L"software\\HALVEX\\halvex orvanta client\\devicedetails",
                               L"SOFTWARE\\Halvex\\Halvex Orvanta Client\\DeviceDetails\\"}) {
        const Read r = Get(HKEY_LOCAL_MACHINE, key, L"udid", 512, true);
        EXPECT_EQ(r.status, OV_S_OK);
        EXPECT_EQ(r.data, expected.data);
    }
    const Read shortRoot = Get(HKEY_LOCAL_MACHINE, L"software\\short\\form", L"VALUE");
    EXPECT_EQ(shortRoot.data, WideBytes(std::wstring(L"short root") + L'\0'));
    const Read user = Get(HKEY_CURRENT_USER, L"Software\\Halvex", L"User");
    EXPECT_EQ(user.status, OV_S_OK);
    // Roots are separate; parents of a key exist without values; other files are not hives.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Halvex", L"User").status, OV_E_FAIL);
    EXPECT_TRUE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Halvex"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Ignored"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Halvex\\Halvex"));
}

TEST(UtilsRegistryHiveFiles, MalformedLinesAreSkippedAndLogged) {
    ovtest::LogCapture log;
    const auto hives = UseHives(kData + "/hive_malformed");
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", L"Before").data,
              WideBytes(std::wstring(L"ok") + L'\0'));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", L"After").data,
              (std::vector<unsigned char>{1, 0, 0, 0}));
    for (const wchar_t* name :
         {L"NoQuoteEnd", L"BadDword", L"BadHex", L"OddText", L"Trailing", L"Last"})
        EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", name).status, OV_E_FAIL);
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Bad"));

    // The system log's queue holds only a few records, so only the first lines are checked
    // here; the table below covers every kind, one record each.
    auto first = log.WaitFor("bad.reg line ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->function(), "ov::platform::Hive::Parse");
    EXPECT_THAT(first->text(),
                ::testing::EndsWith("bad.reg line 3: value outside any key, skipped"));
    EXPECT_EQ(first->priority(), 4);
}

TEST(UtilsRegistryHiveFiles, Utf16FileAsTheEditorExportsIt) {
    const auto hives = UseHives(kData + "/hive_utf16");
    const Read r = Get(HKEY_LOCAL_MACHINE, L"software\\wide\u00e9", L"N\u00c4ME");
    ASSERT_EQ(r.status, OV_S_OK);
    EXPECT_EQ(r.data,
              WideBytes(L"v\u00e4lue " + std::wstring(1, static_cast<wchar_t>(0x1F600)) + L'\0'));
}

class UtilsRegistryDir : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ovregXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        hives_.emplace("OVRUNTIME_REGISTRY_DIR", dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string dir_;
    std::optional<ovtest::ScopedEnv> hives_;
};

TEST_F(UtilsRegistryDir, LaterFilesOverrideAndChangesAreSeen) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    Write("10-base.reg",
          header +
              "[HKLM\\A]\n\"v\"=dword:1\n\"w\"=dword:2\n[HKLM\\A\\B]\n\"x\"=dword:3\n"
              "[HKLM\\A B]\n\"y\"=dword:4\n");
    auto dword = [](const wchar_t* key, const wchar_t* name) {
        unsigned char buf[4] = {};
        unsigned int size = 4, type = 0;
        if (GetRegistryValue(HKEY_LOCAL_MACHINE, key, name, buf, size, type, false) != OV_S_OK)
            return -1;
        return static_cast<int>(buf[0]);
    };
    EXPECT_EQ(dword(L"A", L"v"), 1);
    EXPECT_EQ(dword(L"A\\B", L"x"), 3);

    // A later file replaces one value, removes another and deletes a subtree.
    Write("20-override.reg", header + "[HKLM\\A]\n\"v\"=dword:9\n\"w\"=-\n[-HKLM\\A\\B]\n");
    EXPECT_EQ(dword(L"A", L"v"), 9);
    EXPECT_EQ(dword(L"A", L"w"), -1);
    EXPECT_EQ(dword(L"A\\B", L"x"), -1);
    EXPECT_EQ(dword(L"A B", L"y"), 4);  // a sibling whose name starts the same stays

    // A file that is not a hive adds nothing; removing a file takes its values away.
    Write("30-junk.reg", "[HKLM\\A]\n\"v\"=dword:7\n");
    EXPECT_EQ(dword(L"A", L"v"), 9);
    std::filesystem::remove(dir_ + "/20-override.reg");
    EXPECT_EQ(dword(L"A", L"v"), 1);
    EXPECT_EQ(dword(L"A\\B", L"x"), 3);
}

// The key interface's own cases are shared; these are the files' key structure.
TEST_F(UtilsRegistryDir, KeysExistThroughTheirChildren) {
    Write("a.reg",
          "Windows Registry Editor Version 5.00\n\n[HKLM\\P\\Q\\R]\n\"b\"=hex:01,02,03\n"
          "[HKLM\\X\\Y]\n[-HKLM\\X\\Y]\n");
    EXPECT_TRUE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"p\\q\\r"));
    std::error_code error;
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Z", false, &error));
    EXPECT_EQ(error, ov::platform::errc::not_found);
    // Parents exist through their children, and outlive a removed child.
    EXPECT_TRUE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P"));
    EXPECT_TRUE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Q"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Q\\R\\S"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"X\\Y"));
    EXPECT_TRUE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"X"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"\\P"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(static_cast<HKEY>(0x12345678U), L""));
}

TEST_F(UtilsRegistryDir, ConcurrentReadersWhileHivesChange) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    Write("10.reg", header + "[HKLM\\A]\n\"v\"=dword:1\n");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                unsigned char buf[4] = {};
                unsigned int size = 4, type = 0;
                const OV_STATUSCODE s =
                    GetRegistryValue(HKEY_LOCAL_MACHINE, L"A", L"v", buf, size, type, false);
                // Every read sees one whole set of files: the first value or a later one.
                if (s != OV_S_OK || type != REG_DWORD || buf[0] < 1 || buf[0] > 0x20) ++bad;
            }
        });
    }
    for (int i = 2; i <= 20; ++i) {
        Write(std::to_string(10 + i) + ".reg",
              header + "[HKLM\\A]\n\"v\"=dword:" + std::to_string(i) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    unsigned char buf[4] = {};
    unsigned int size = 4, type = 0;
    ASSERT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, L"A", L"v", buf, size, type, false), OV_S_OK);
    EXPECT_EQ(buf[0], 0x20);  // "20" is hex: the last file wins
}

// A hive of `bytes` bytes: many keys of one value each, `last` as the final key.
std::string HiveOfSize(std::size_t bytes, const std::string& last) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    const std::string tail = "[HKLM\\" + last + "]\n\"v\"=dword:7\n";
    for (int i = 0; text.size() + tail.size() < bytes; ++i)
        text += "[HKLM\\Software\\Filler\\K" + std::to_string(i) + "]\n\"Text\"=\"filler\"\n";
    text.resize(bytes - tail.size() - 1);
    // The cut line becomes a comment.
    const std::size_t cut = text.rfind('\n') + 1;
    if (cut < text.size()) text[cut] = ';';
    return text + "\n" + tail;
}

TEST_F(UtilsRegistryDir, FilesAboveTheCapAreRefusedWhole) {
    ovtest::LogCapture log;
    const std::size_t cap = static_cast<std::size_t>(ov::platform::kMaxHiveBytes);
    Write("10-allowed.reg", HiveOfSize(cap, "Allowed"));
    Write("20-large.reg", HiveOfSize(cap + 1, "Large"));
    ASSERT_EQ(std::filesystem::file_size(dir_ + "/10-allowed.reg"), cap);
    ASSERT_EQ(std::filesystem::file_size(dir_ + "/20-large.reg"), cap + 1);

    unsigned char buf[4] = {};
    unsigned int size = 4, type = 0;
    // The largest allowed file is read to its last line; one byte more and nothing of it is.
    ASSERT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, L"Allowed", L"v", buf, size, type, false),
              OV_S_OK);
    EXPECT_EQ(buf[0], 7);
    unsigned char text[64] = {};
    size = sizeof text;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, L"Software\\Filler\\K1000", L"Text", text, size,
                               type, false),
              OV_S_OK);
    EXPECT_EQ(size, 7 * sizeof(wchar_t));
    size = 4;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, L"Large", L"v", buf, size, type, false),
              OV_E_FAIL);
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Large"));
    const auto r = log.WaitFor("20-large.reg");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "ov::platform::Hive::Parse");
    EXPECT_THAT(r->text(),
                ::testing::EndsWith("20-large.reg: " + std::to_string(cap + 1) +
                                    " bytes or more, larger than the " + std::to_string(cap) +
                                    " bytes a registry file may have; refused"));
    EXPECT_EQ(r->priority(), 3);
}

TEST_F(UtilsRegistryDir, MissingDirectoryIsAnEmptyRegistry) {
    hives_->Set(dir_ + "/absent");
    unsigned char buf[4];
    unsigned int size = 4, type = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, L"Software", L"x", buf, size, type, false),
              OV_E_FAIL);
}

}  // namespace
