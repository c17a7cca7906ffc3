#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "integrity/helpers.h"
#include "ovruntime/device_info.h"
#include "support/tool_process.h"

namespace {

// The tool as this process names it (on the host's drive Z:); empty while it is not built.
#ifdef OVRT_TOOL_PATH
const char* const kTool = OVRT_TOOL_PATH;
#else
const char* const kTool = "";
#endif

// Runs the tool with `args` in `directory`. Its text lines end in "\r\n" on Windows; each is
// read as ending in "\n", as the Linux tool's do.
ovtest::Outcome RunTool(std::vector<std::string> args, const std::string& directory) {
    ovtest::Spawn s;
    s.args = std::move(args);
    s.dir = directory;
    s.limit = std::chrono::minutes(2);
    ovtest::Outcome r = ovtest::RunTool(std::move(s));
    r.out = ovtest::Unix(r.out);
    return r;
}

class ToolWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        if (kTool[0] == '\0' ||
            ::GetFileAttributesW(ovtest::Wide(kTool).c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "ovrt.exe is not built";
    }
    ovtest::ScratchDir dir;
};

// The lines sha256sum prints on Linux for the same files, names beyond the BMP included.
TEST_F(ToolWin32, Sha256PrintsWhatTheLinuxToolPrints) {
    dir.Write("abc", "abc");
    dir.Write("big", std::string(300000, 'z'));
    const std::wstring smiley = L"\U0001F600.txt";
    const HANDLE h = ::CreateFileW((ovtest::Wide(dir.path()) + L"/" + smiley).c_str(),
                                   GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, "abc", 3, &written, nullptr);
    ::CloseHandle(h);

    const ovtest::Outcome r =
        RunTool({"sha256", "abc", "big", ov::foundation::WideToUtf8(smiley)}, dir.path());
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n"
              "29aa987eab9aee830fdd20595bcedef67e8674f4eeac6f017598e7ff8719da23  big\n"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " +
                  ov::foundation::WideToUtf8(smiley) + "\n");
    const ovtest::Outcome missing = RunTool({"sha256", "abc", "missing"}, dir.path());
    EXPECT_EQ(missing.exit, 1);
    EXPECT_EQ(missing.out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
}

// The facts the library gives this process, in the Linux tool's JSON form.
TEST_F(ToolWin32, DeviceJsonCarriesTheLibrarysFacts) {
    const ovtest::Outcome r = RunTool({"device", "--json"}, dir.path());
    ASSERT_EQ(r.exit, 0) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    CDeviceInfo info;
    wchar_t buf[256];
    wchar_t* p = buf;
    unsigned int len = 256;
    ASSERT_EQ(info.GetUDID(p, len), OV_S_OK);
    EXPECT_EQ(j.at("udid"), ov::foundation::WideToUtf8(buf));
    len = 256;
    if (info.GetManufacturerName(buf, len) == OV_S_OK) {
        EXPECT_EQ(j.at("manufacturer"), ov::foundation::WideToUtf8(buf));
    } else {
        EXPECT_TRUE(j.at("manufacturer").is_null());
    }
    len = 256;
    ASSERT_EQ(info.GetHostName(buf, len), OV_S_OK);
    EXPECT_EQ(j.at("hostName"), ov::foundation::WideToUtf8(buf));
    len = 256;
    ASSERT_EQ(info.GetSystemType(buf, len), OV_S_OK);
    EXPECT_EQ(j.at("systemType"), ov::foundation::WideToUtf8(buf));
}

}  // namespace
