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

TEST(UtilsRegistry, EveryValueType) {
    const auto hives = UseHives(kData + "/hive_basic");
    struct Case {
        const wchar_t* name;
        unsigned int type;
        std::vector<unsigned char> data;
    };
    const std::wstring nul(1, L'\0');
    const Case cases[] = {
        {L"UDID", REG_SZ, WideBytes(L"0123456789abcdef0123456789abcdef01234567" + nul)},
        {L"Manufacturer", REG_SZ, WideBytes(L"Tarn \"Quoted\" Works\\Unit" + nul)},
        {L"", REG_SZ, WideBytes(L"default text" + nul)},
        {L"Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {L"Big", REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {L"Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef}},
        {L"Empty", REG_BINARY, {}},
        {L"Path", REG_EXPAND_SZ, WideBytes(L"%SYS%\\x" + nul)},
        {L"List", REG_MULTI_SZ, WideBytes(std::wstring(L"a\0bc\0\0", 6))},
        {L"Smile", REG_SZ, WideBytes(std::wstring(1, static_cast<wchar_t>(0x1F600)) + nul)},
        {L"Long", REG_BINARY, Range(0, 32)},  // continued over two lines
        {L"Unicode", REG_SZ,
         WideBytes(L"na\u00efve " + std::wstring(1, static_cast<wchar_t>(0x1F600)) + nul)},
        {L"None", REG_NONE, {1, 2}},
    };
    for (const Case& c : cases) {
        const Read r = Get(HKEY_LOCAL_MACHINE, kDetails, c.name);
        ASSERT_EQ(r.status, OV_S_OK)
            << "value '" << std::string(c.name, c.name + wcslen(c.name)) << "'";
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.size, c.data.size());
        EXPECT_EQ(r.data, c.data);
    }
    // The values device identity reads.
    const Read id = Get(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion",
                        L"DigitalProductId");
    ASSERT_EQ(id.status, OV_S_OK);
    EXPECT_EQ(id.data, (std::vector<unsigned char>{0xa4, 0, 0, 0, 3, 0, 0, 0}));
}

// Text comes back terminated within the capacity, with the value's own byte count, or the call
// fails with the bytes a terminated copy takes; other values fill the buffer exactly.
TEST(UtilsRegistry, TextIsTerminatedWithinTheCapacityOrNeedsMore) {
    const auto hives = UseHives(kData + "/hive_basic");
    constexpr unsigned int W = sizeof(wchar_t);
    struct Case {
        const wchar_t* name;
        unsigned int capacity;
        OV_STATUSCODE status;
        unsigned int size;  // on success the value's byte count, else the bytes needed
        std::wstring text;  // what a reader finds, on success
    };
    const Case cases[] = {
        {L"NoTerm", 64, OV_S_OK, 2 * W, L"AB"},
        {L"NoTerm", 3 * W, OV_S_OK, 2 * W, L"AB"},
        {L"NoTerm", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},  // exactly fills the buffer
        {L"NoTerm", 2 * W + 2, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
        {L"UDID", 41 * W, OV_S_OK, 41 * W, L"0123456789abcdef0123456789abcdef01234567"},
        {L"EmptyText", 1, OV_E_BUFFER_TOO_SMALL, W, {}},
        {L"EmptyText", W, OV_S_OK, 0, L""},
        {L"List", 6 * W, OV_S_OK, 6 * W, std::wstring(L"a\0bc\0", 5)},
        {L"ListNoEnd", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
        {L"ListNoEnd", 3 * W, OV_S_OK, W, std::wstring(L"a\0", 2)},
        {L"ListOneEnd", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
        {L"ListOneEnd", 3 * W, OV_S_OK, 2 * W, std::wstring(L"a\0", 2)},
        {L"EmptyList", W, OV_S_OK, 0, L""},
    };
    for (const Case& c : cases) {
        const std::string what = ov::WideToUtf8(c.name) + " in " + std::to_string(c.capacity);
        const Read r = Get(HKEY_LOCAL_MACHINE, kDetails, c.name, c.capacity);
        ASSERT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.size, c.size) << what;
        if (r.status != OV_S_OK) continue;
        EXPECT_EQ(ovtest::TextUpToTerminator(r.buffer, r.type == REG_MULTI_SZ), c.text) << what;
    }
    // Binary data fills the buffer exactly, as before.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, kDetails, L"Blob", 4).status, OV_S_OK);
}

TEST(UtilsRegistry, KeysAndNamesCompareWithoutCase) {
    const auto hives = UseHives(kData + "/hive_basic");
    const Read expected = Get(HKEY_LOCAL_MACHINE, kDetails, L"UDID");
    ASSERT_EQ(expected.status, OV_S_OK);
    for (const wchar_t* key : {L"software\\HALVEX\\halvex orvanta client\\devicedetails",
                               L"SOFTWARE\\Halvex\\Halvex Orvanta Client\\DeviceDetails\\"}) {
        const Read r = Get(HKEY_LOCAL_MACHINE, key, L"udid", 512, true);  // either view
        EXPECT_EQ(r.status, OV_S_OK);
        EXPECT_EQ(r.data, expected.data);
    }
    const Read shortRoot = Get(HKEY_LOCAL_MACHINE, L"software\\short\\form", L"VALUE");
    EXPECT_EQ(shortRoot.data, WideBytes(std::wstring(L"short root") + L'\0'));
    const Read user = Get(HKEY_CURRENT_USER, L"Software\\Halvex", L"User");
    EXPECT_EQ(user.status, OV_S_OK);
    // Roots are separate; parents of a key exist without values; other files are not hives.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Halvex", L"User").status, OV_E_FAIL);
    EXPECT_TRUE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Halvex"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Ignored"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Halvex\\Halvex"));
}

TEST(UtilsRegistry, FailuresAndTheirLogLines) {
    ovtest::LogCapture log;
    const auto hives = UseHives(kData + "/hive_basic");

    // A missing key fails without a log line.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Nowhere", L"UDID").status, OV_E_FAIL);
    EXPECT_EQ(Get(HKEY_USERS, kDetails, L"UDID").status, OV_E_FAIL);

    // A value larger than the buffer fails and does not report the size it needs.
    std::vector<unsigned char> small(8, 0xAA);
    unsigned int size = 8, type = 77;
    EXPECT_EQ(
        GetRegistryValue(HKEY_LOCAL_MACHINE, kDetails, L"UDID", small.data(), size, type, false),
        OV_E_FAIL);
    EXPECT_EQ(size, 8U);
    EXPECT_EQ(type, 77U);
    EXPECT_EQ(small, std::vector<unsigned char>(8, 0xAA));
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "OVRuntime::Utils::GetRegistryValue");
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 234\n");
    EXPECT_EQ(r->priority(), 3);

    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, kDetails, L"NoSuchValue").status, OV_E_FAIL);
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 2\n");

    unsigned char one = 0;
    size = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, kDetails, L"UDID", &one, size, type, false),
              OV_E_INVALID_PARAMETER);
    size = 4;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, kDetails, L"UDID", nullptr, size, type, false),
              OV_E_INVALID_PARAMETER);
    for (int i = 0; i < 2; ++i) {
        r = log.Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text(), "Invalid  arguments passed");
        EXPECT_EQ(r->priority(), 3);
    }
    EXPECT_FALSE(log.Next(std::chrono::milliseconds(100))) << "the missing keys logged";
}

TEST(UtilsRegistry, MalformedLinesAreSkippedAndLogged) {
    ovtest::LogCapture log;
    const auto hives = UseHives(kData + "/hive_malformed");
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", L"Before").data,
              WideBytes(std::wstring(L"ok") + L'\0'));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", L"After").data,
              (std::vector<unsigned char>{1, 0, 0, 0}));
    for (const wchar_t* name :
         {L"NoQuoteEnd", L"BadDword", L"BadHex", L"OddText", L"Trailing", L"Last"})
        EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, L"Software\\Good", name).status, OV_E_FAIL);
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Bad"));

    // The system log's queue holds only a few records, so only the first lines are checked
    // here; the table below covers every kind, one record each.
    auto first = log.WaitFor("bad.reg line ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->function(), "ov::registry::Hive::Parse");
    EXPECT_THAT(first->text(),
                ::testing::EndsWith("bad.reg line 3: value outside any key, skipped"));
    EXPECT_EQ(first->priority(), 4);
}

TEST(UtilsRegistry, Utf16FileAsTheEditorExportsIt) {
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

TEST_F(UtilsRegistryDir, KeyQueryProtocol) {
    Write("a.reg",
          "Windows Registry Editor Version 5.00\n\n[HKLM\\P\\Q\\R]\n\"b\"=hex:01,02,03\n"
          "[HKLM\\X\\Y]\n[-HKLM\\X\\Y]\n");
    const auto key = ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"p\\q\\r");
    ASSERT_TRUE(key);
    unsigned int size = 0, type = 0;
    EXPECT_FALSE(key->Query(L"B", nullptr, size, type));  // size only
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(type, REG_BINARY);
    unsigned char buf[3] = {9, 9, 9};
    size = 2;
    EXPECT_EQ(key->Query(L"b", buf, size, type), ov::errc::buffer_too_small);
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(buf[0], 9);
    EXPECT_FALSE(key->Query(L"b", buf, size, type));
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(key->Query(L"c", buf, size, type), ov::errc::not_found);
    std::error_code error;
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Z", false, &error));
    EXPECT_TRUE(ov::Means(error, ov::errc::not_found)) << error.message();
    // Parents exist through their children, and outlive a removed child.
    EXPECT_TRUE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P"));
    EXPECT_TRUE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Q"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"P\\Q\\R\\S"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"X\\Y"));
    EXPECT_TRUE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"X"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"\\P"));
    EXPECT_FALSE(ov::registry::RegistryKey::Open(static_cast<HKEY>(0x12345678U), L""));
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
    const std::size_t cap = static_cast<std::size_t>(ov::registry::kMaxHiveBytes);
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
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Large"));
    const auto r = log.WaitFor("20-large.reg");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "ov::registry::Hive::Parse");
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
