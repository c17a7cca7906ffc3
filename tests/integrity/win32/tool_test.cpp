#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/text_convert.h"
#include "integrity/helpers.h"
#include "ovruntime/device_info.h"

namespace {

struct Outcome {
    DWORD exit = 0;
    std::string out;
};

// The tool as this process names it (on the host's drive Z:); empty while it is not built.
#ifdef OVRT_TOOL_PATH
const char* const kTool = OVRT_TOOL_PATH;
#else
const char* const kTool = "";
#endif

std::wstring ToolPath() {
    std::wstring path = ovtest::Wide(kTool);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// Runs the tool with `arguments` in `directory`, collecting its standard output. Its text
// lines end in "\r\n" on Windows; each is read as ending in "\n", as the Linux tool's do.
Outcome RunTool(const std::wstring& arguments, const std::wstring& directory) {
    Outcome r;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {~0UL, ""};
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + ToolPath() + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, directory.c_str(), &si, &pi);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        return {~0UL, ""};
    }
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) r.out.append(buf, n);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::GetExitCodeProcess(pi.hProcess, &r.exit);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(readEnd);
    std::string text;
    for (std::size_t i = 0; i < r.out.size(); ++i)
        if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n')) text += r.out[i];
    r.out = text;
    return r;
}

class ToolWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        if (kTool[0] == '\0' || ::GetFileAttributesW(ToolPath().c_str()) == INVALID_FILE_ATTRIBUTES)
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

    const Outcome r = RunTool(L"sha256 abc big " + smiley, ovtest::Wide(dir.path()));
    EXPECT_EQ(r.exit, 0U);
    EXPECT_EQ(r.out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n"
              "29aa987eab9aee830fdd20595bcedef67e8674f4eeac6f017598e7ff8719da23  big\n"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " +
                  ov::WideToUtf8(smiley) + "\n");
    const Outcome missing = RunTool(L"sha256 abc missing", ovtest::Wide(dir.path()));
    EXPECT_EQ(missing.exit, 1U);
    EXPECT_EQ(missing.out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
}

// The facts the library gives this process, in the Linux tool's JSON form.
TEST_F(ToolWin32, DeviceJsonCarriesTheLibrarysFacts) {
    const Outcome r = RunTool(L"device --json", ovtest::Wide(dir.path()));
    ASSERT_EQ(r.exit, 0U) << r.out;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    CDeviceInfo info;
    wchar_t buf[256];
    wchar_t* p = buf;
    unsigned int len = 256;
    ASSERT_EQ(info.GetUDID(p, len), OV_S_OK);
    EXPECT_EQ(j.at("udid"), ov::WideToUtf8(buf));
    len = 256;
    if (info.GetManufacturerName(buf, len) == OV_S_OK) {
        EXPECT_EQ(j.at("manufacturer"), ov::WideToUtf8(buf));
    } else {
        EXPECT_TRUE(j.at("manufacturer").is_null());
    }
    len = 256;
    ASSERT_EQ(info.GetHostName(buf, len), OV_S_OK);
    EXPECT_EQ(j.at("hostName"), ov::WideToUtf8(buf));
    len = 256;
    ASSERT_EQ(info.GetSystemType(buf, len), OV_S_OK);
    EXPECT_EQ(j.at("systemType"), ov::WideToUtf8(buf));
}

}  // namespace
