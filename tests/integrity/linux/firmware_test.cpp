/*
 * Runs GetManufacturerName and GetSystemFirmwareTable against files laid out like sysfs in a
 * scratch directory. A test writes the table and entry point, or the plain vendor file, and then
 * asks for the name; with neither present the answer is not found. The root is set when the
 * fixture is built, so files may be written at any time before the call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "integrity/helpers.h"
#include "integrity/smbios_tables.h"
#include "ovruntime/device_info.h"
#include "platform/integrity/firmware_table.h"
#include "support/env.h"

namespace {

using ovtest::kEnd;
using ovtest::SystemInfo;

// The firmware table as the kernel exposes it, under a private sysfs root.
class Firmware : public ::testing::Test {
protected:
    void SetUp() override { ovtest::SharedLog(); }
    void Dmi(const std::string& table, const std::string& entryPoint) {
        dir.Write("firmware/dmi/tables/DMI", table);
        dir.Write("firmware/dmi/tables/smbios_entry_point", entryPoint);
    }
    // Gives an empty string when nothing is written, as the buffer starts zeroed.
    std::wstring Manufacturer(OV_STATUSCODE expected = OV_S_OK) {
        wchar_t buf[128] = {};
        unsigned int len = 128;
        EXPECT_EQ(info.GetManufacturerName(buf, len), expected);
        return buf;
    }
    // Declared before sysfs, whose initializer needs this path.
    ovtest::ScratchDir dir;
    ovtest::ScopedEnv sysfs{"OVRUNTIME_SYSFS_DIR", dir.path()};  // a private sysfs root
    CDeviceInfo info;
};

TEST_F(Firmware, RawLayoutFromTheKernelTables) {
    const std::string table = SystemInfo(1, {"Kernel Vendor"}) + kEnd;
    // The explicit length 10 keeps the zero byte after the anchor, where a plain C string would
    // end. Bytes 7, 8 and 9 hold 3, 7 and 1, which reappear at offsets 1 to 3 of the raw header.
    std::string ep3("_SM3_\x00\x18\x03\x07\x01", 10);
    ep3.resize(0x18, '\0');
    Dmi(table, ep3);
    std::error_code err;
    const unsigned int need =
        ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, nullptr, 0, err);
    // 27 formatted bytes, 14 for the string and a closing zero make 42; the end structure adds 6
    // and the raw header 8, so 56.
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
    EXPECT_TRUE(ov::platform::Means(err, ov::platform::errc::not_found)) << err.message();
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
    // len still holds the 5 set by the refused call, an exact fit.
    ASSERT_EQ(info.GetManufacturerName(buf, len), OV_S_OK);
    EXPECT_EQ(len, 5U);
    EXPECT_EQ(std::wstring(buf), L"Acme");
}

TEST_F(Firmware, VendorFileStandsInWhenTheTableIsMissing) {
    dir.Write("class/dmi/id/sys_vendor", "QEMU\n");
    EXPECT_EQ(Manufacturer(), L"QEMU");
    // The line feed is not part of the name, so this file counts as having no vendor.
    dir.Write("class/dmi/id/sys_vendor", "\n");
    Manufacturer(OV_E_NOT_FOUND);
}

TEST_F(Firmware, NoTableAtAll) {
    ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
    wchar_t buf[8] = {L'x'};
    unsigned int len = 8;
    EXPECT_EQ(info.GetManufacturerName(buf, len), OV_E_NOT_FOUND);
    // Not found leaves len as passed, unlike a buffer that is too small.
    EXPECT_EQ(len, 8U);
    EXPECT_EQ(buf[0], L'x');
    auto r = ovtest::FindRecord("CDeviceInfo::GetManufacturerName",
                                "CDeviceInfo::GetManufacturerName 2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->priority(), 6);
}

TEST_F(Firmware, ParseFailureIsReportedByTheWalk) {
    // Claims 0x30 = 48 formatted bytes where the table has 6. The status matches that of a missing
    // table; the log record tells them apart.
    Dmi(std::string("\x00\x30\x00\x00\x00\x00", 6), "");
    ovtest::SharedLog().Drain(std::chrono::milliseconds(20));
    Manufacturer(OV_E_NOT_FOUND);
    EXPECT_TRUE(ovtest::FindRecord("CDeviceInfo::GetManufacturerName",
                                   "CDeviceInfo::GetManufacturerName - Failed to parse table "
                                   "information"));
}

}  // namespace
