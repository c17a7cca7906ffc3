#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"
#include "foundation/byte_order.h"
#include "integrity/smbios.h"
#include "ovruntime/device_info.h"
#include "platform/integrity/firmware_table.h"

namespace {

using ov::integrity::FindManufacturer;
using ov::integrity::ParseSmbiosStructure;

// A structure: type, formatted area of `formatted` bytes (header included, the rest given by
// `body`, zero-filled), then the string set.
std::string Structure(unsigned char type, unsigned char formatted, const std::string& body,
                      const std::vector<std::string>& strings) {
    std::string s;
    s += static_cast<char>(type);
    s += static_cast<char>(formatted);
    s += std::string("\x10\x00", 2);
    std::string rest = body;
    rest.resize(formatted >= 4 ? formatted - 4U : 0U, '\0');
    s += rest;
    for (const std::string& str : strings) s += str + '\0';
    if (strings.empty()) s += '\0';
    s += '\0';
    return s;
}

// System Information naming string `k` as its manufacturer.
std::string SystemInfo(unsigned char k, const std::vector<std::string>& strings) {
    return Structure(1, 0x1B, std::string(1, static_cast<char>(k)), strings);
}

const std::string kEnd = Structure(127, 4, "", {});

std::string Raw(const std::string& table, std::int64_t lengthDelta = 0) {
    const auto n =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(table.size()) + lengthDelta);
    unsigned char header[8] = {0x00, 0x03, 0x04, 0x00};
    ov::bytes::PutLe32(header + 4, n);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + table;
}

struct Result {
    OV_STATUSCODE rc;
    std::wstring name;
};

Result Find(const std::string& raw) {
    Result r{OV_S_OK, L""};
    r.rc = FindManufacturer(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), r.name);
    return r;
}

TEST(SmbiosWalk, Tables) {
    ovtest::SharedLog();
    struct Case {
        const char* what;
        std::string raw;
        OV_STATUSCODE rc;
        std::wstring name;
        const char* record;  // expected log text, or null
    };
    const std::string bios = Structure(0, 0x18, "\x01\x02", {"Vendor BIOS", "1.2.3"});
    const std::string noStrings = Structure(32, 0x0B, "", {});
    const Case cases[] = {
        {"plain", Raw(bios + SystemInfo(1, {"Acme Corp", "Box"}) + kEnd), OV_S_OK, L"Acme Corp",
         nullptr},
        {"second string", Raw(SystemInfo(2, {"x", "Second"}) + kEnd), OV_S_OK, L"Second", nullptr},
        {"structures without strings first",
         Raw(noStrings + noStrings + SystemInfo(1, {"After"}) + kEnd), OV_S_OK, L"After", nullptr},
        {"zero runs walked two at a time",
         Raw(std::string(6, '\0') + SystemInfo(1, {"Past zeros"}) + kEnd), OV_S_OK, L"Past zeros",
         nullptr},
        {"non-ASCII UTF-8", Raw(SystemInfo(1, {"Soci\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"})),
         OV_S_OK, L"Soci\u00e9t\u00e9 \u65e5\u672c", nullptr},
        {"manufacturer 0", Raw(SystemInfo(0, {"A"}) + SystemInfo(1, {"Later"})), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"manufacturer past the strings", Raw(SystemInfo(3, {"A", "B"}) + SystemInfo(1, {"L"})),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"formatted area without the field", Raw(Structure(1, 4, "", {"A"}) + kEnd), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::GetManufacturerName - Unexpected error"},
        {"no type 1", Raw(bios + kEnd + std::string(8, '\0')), OV_E_NOT_FOUND, L"", nullptr},
        {"length field too big", Raw(SystemInfo(1, {"A"}), 1), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"length field too small", Raw(SystemInfo(1, {"A"}), -1), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"shorter than the header", std::string("\x00\x03\x04", 3), OV_E_NOT_FOUND, L"",
         "CDeviceInfo::GetManufacturerName - Length of data was incorrect"},
        {"four bytes of table", Raw(std::string("\x01\x02\x00\x00", 4)), OV_E_NOT_FOUND, L"",
         "Manufacturer name not found."},
        {"string without its zero", Raw(SystemInfo(1, {}).substr(0, 0x1B) + "Acme"), OV_E_NOT_FOUND,
         L"", "CDeviceInfo::parseSMBIOSTable unexpected error"},
        {"string set without its final zero", Raw(SystemInfo(1, {"Acme"}).substr(0, 0x1B + 5)),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::parseSMBIOSTable - Unexpected error"},
        {"formatted length past the end", Raw(std::string("\x01\x1B\x00\x00\x01\x00", 6)),
         OV_E_NOT_FOUND, L"", "CDeviceInfo::parseSMBIOSTable"},
    };
    for (const Case& c : cases) {
        ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
        const Result r = Find(c.raw);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc == OV_S_OK) {
            EXPECT_EQ(r.name, c.name) << c.what;
        }
        if (c.record != nullptr) {
            bool seen = false;
            for (const auto& rec : ovtest::SharedLog().Drain(std::chrono::milliseconds(100)))
                seen = seen || rec.text() == c.record;
            EXPECT_TRUE(seen) << c.what << ": no record \"" << c.record << "\"";
        }
    }
}

TEST(SmbiosWalk, ParserReportsLengthsAndStrings) {
    const std::string s = Structure(1, 0x1B, "\x01", {"Acme", "Box"}) + kEnd;
    int type = -1;
    std::vector<std::string> strings{"kept"};
    unsigned int consumed = 0;
    ASSERT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(s.data()),
                                   static_cast<unsigned int>(s.size()), type, strings, consumed),
              OV_S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(strings, (std::vector<std::string>{"kept", "Acme", "Box"}));
    EXPECT_EQ(consumed, 0x1BU + 5U + 4U + 1U);

    strings.clear();
    ASSERT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(kEnd.data()), 6U, type,
                                   strings, consumed),
              OV_S_OK);
    EXPECT_EQ(type, 127);
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(consumed, 6U);

    EXPECT_EQ(ParseSmbiosStructure(reinterpret_cast<const unsigned char*>(kEnd.data()), 3U, type,
                                   strings, consumed),
              OV_E_NOT_FOUND);
}

// The firmware table as the kernel exposes it, under a private sysfs root.
class Firmware : public ::testing::Test {
protected:
    void SetUp() override {
        ovtest::SharedLog();
        ::setenv("OVRUNTIME_SYSFS_DIR", dir.path().c_str(), 1);
    }
    void Dmi(const std::string& table, const std::string& entryPoint) {
        dir.Write("firmware/dmi/tables/DMI", table);
        dir.Write("firmware/dmi/tables/smbios_entry_point", entryPoint);
    }
    std::wstring Manufacturer(OV_STATUSCODE expected = OV_S_OK) {
        wchar_t buf[128] = {};
        unsigned int len = 128;
        EXPECT_EQ(info.GetManufacturerName(buf, len), expected);
        return buf;
    }
    ovtest::ScratchDir dir;
    CDeviceInfo info;
};

TEST_F(Firmware, RawLayoutFromTheKernelTables) {
    const std::string table = SystemInfo(1, {"Kernel Vendor"}) + kEnd;
    std::string ep3("_SM3_\x00\x18\x03\x07\x01", 10);
    ep3.resize(0x18, '\0');
    Dmi(table, ep3);
    int err = 0;
    const unsigned int need =
        ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, nullptr, 0, err);
    ASSERT_EQ(need, table.size() + 8);
    std::vector<unsigned char> raw(need);
    ASSERT_EQ(
        ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, raw.data(), need, err),
        need);
    EXPECT_EQ(raw[1], 3);  // major
    EXPECT_EQ(raw[2], 7);  // minor
    EXPECT_EQ(raw[3], 1);  // document revision
    EXPECT_EQ(std::string(raw.begin() + 8, raw.end()), table);
    EXPECT_EQ(Manufacturer(), L"Kernel Vendor");
    EXPECT_EQ(ov::platform::GetSystemFirmwareTable(0x41435049, 0, nullptr, 0, err), 0U);
}

TEST_F(Firmware, SizeQueryAndExactFit) {
    Dmi(SystemInfo(1, {"Acme"}) + kEnd, "");
    unsigned int len = 0;
    EXPECT_EQ(info.GetManufacturerName(nullptr, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 5U);
    wchar_t buf[5] = {L'x', L'x', L'x', L'x', L'x'};
    len = 4;
    EXPECT_EQ(info.GetManufacturerName(buf, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 5U);
    EXPECT_EQ(buf[0], L'x');  // nothing written on failure
    ASSERT_EQ(info.GetManufacturerName(buf, len), OV_S_OK);
    EXPECT_EQ(len, 5U);
    EXPECT_EQ(std::wstring(buf), L"Acme");
}

TEST_F(Firmware, VendorFileStandsInWhenTheTableIsMissing) {
    dir.Write("class/dmi/id/sys_vendor", "QEMU\n");
    EXPECT_EQ(Manufacturer(), L"QEMU");
    dir.Write("class/dmi/id/sys_vendor", "\n");
    Manufacturer(OV_E_NOT_FOUND);
}

TEST_F(Firmware, NoTableAtAll) {
    ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
    wchar_t buf[8] = {L'x'};
    unsigned int len = 8;
    EXPECT_EQ(info.GetManufacturerName(buf, len), OV_E_NOT_FOUND);
    EXPECT_EQ(len, 8U);
    EXPECT_EQ(buf[0], L'x');
    auto r = ovtest::FindRecord("CDeviceInfo::GetManufacturerName",
                                "CDeviceInfo::GetManufacturerName 2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 6);
}

TEST_F(Firmware, ParseFailureIsReportedByTheWalk) {
    Dmi(std::string("\x00\x30\x00\x00\x00\x00", 6), "");
    ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
    Manufacturer(OV_E_NOT_FOUND);
    EXPECT_TRUE(ovtest::FindRecord("CDeviceInfo::GetManufacturerName",
                                   "CDeviceInfo::GetManufacturerName - Failed to parse table "
                                   "information"));
}

}  // namespace
