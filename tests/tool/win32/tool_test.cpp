// ovrt.exe under Wine: the same command lines give the same output, exit statuses and files as
// the Linux tool (the tables match the Linux tool tests).
#include <winsock2.h>
// after winsock2.h, which must come first
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/env.h"
#include "tool_process.h"

namespace {

using namespace tooltest;

// Both spellings must print the same bytes. Only the start of the text is pinned, up to the
// opening bracket, so what follows in the brackets can differ between builds.
TEST(ToolWin32, VersionBothWays) {
    const Outcome a = RunTool({"--version"});
    EXPECT_EQ(a.exit, 0);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(a.out.rfind("ovruntime 1.0.0 (", 0), 0U) << a.out;
    EXPECT_EQ(a.out.back(), '\n');
    EXPECT_EQ(a.out.find('\r'), std::string::npos) << "text mode would add carriage returns";
    EXPECT_EQ(RunTool({"version"}).out, a.out);
}

TEST(ToolWin32, UsageErrorsAsOnLinux) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"version", "extra"},
         "ovrt version: The following argument was not expected: extra (see 'ovrt version "
         "--help')"},
        {{"lzs"}, "ovrt lzs: MODE is required (see 'ovrt lzs --help')"},
        {{"lzs", "squeeze"},
         "ovrt lzs: MODE is compress or decompress, not 'squeeze' (see 'ovrt lzs --help')"},
        {{"lzs", "compress", "a", "b"},
         "ovrt lzs: The following argument was not expected: b (see 'ovrt lzs --help')"},
        {{"lzs", "-d", "-z"}, "ovrt lzs: -d and -z exclude each other (see 'ovrt lzs --help')"},
        {{"sha256", "-c", "-b", "x"},
         "ovrt sha256: the --binary and --text options are meaningless when verifying checksums "
         "(see 'ovrt sha256 --help')"},
        {{"ping", "2", "--timeout", "0"},
         "ovrt ping: --timeout must be seconds, more than 0 and at most 300, not '0' (see 'ovrt "
         "ping --help')"},
        {{"nosuchcommand"}, "ovrt: unknown command 'nosuchcommand' (see 'ovrt --help')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = RunTool(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "\n");
    }
}

TEST(ToolWin32, LzsStreamsAreByteForByteTheLinuxOnes) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {{"lzs", "compress"}, "aaaaaaaaaa", std::string("\x30\xe0\x7c\x70\x00", 5)},
        {{"lzs", "compress"},
         "a\nb\nc\n\n\n\n",
         std::string("\x30\x82\x8c\x40\xa3\x18\x2b\x02\xe0\x00", 10)},
        {{"lzs", "decompress"},
         std::string("\x30\x82\x8c\x40\xa3\x18\x2b\x02\xe0\x00", 10),
         "a\nb\nc\n\n\n\n"},
        {{"lzs", "compress"}, "", std::string("\xc0\x00", 2)},
        {{"lzs", "-dc"}, std::string("\x30\xe0\x7c\x70\x00", 5), "aaaaaaaaaa"},
        {{"sha256", "-b", "-"},
         "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad *-\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " of " + std::to_string(c.input.size()) +
                     " bytes");
        const Outcome r = RunTool(c.args, c.input);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    std::string random(4000, '\0');
    unsigned int x = 12345;
    for (char& ch : random) {
        x = x * 1103515245U + 12345U;
        ch = static_cast<char>(x >> 24);
    }
    const Outcome big = RunTool({"lzs", "compress"}, random);
    EXPECT_EQ(big.exit, 1);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err,
              "ovrt lzs compress: the stream would be longer than 4096 bytes: OV_E_FAIL (-9999)\n");
}

class ToolWin32Files : public testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, base), 0U);
        dir_ = std::wstring(base) + L"ovtool-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(dir_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const wchar_t* n : {L"plain", L"out"}) ::DeleteFileW((dir_ + L"\\" + n).c_str());
        ::RemoveDirectoryW((dir_ + L"\\folder").c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }
    std::string Path(const char* name) const {
        std::string narrow;
        for (const wchar_t c : dir_) narrow += static_cast<char>(c);
        return narrow + "\\" + name;
    }
    void Write(const char* name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const char* name) const {
        std::ifstream f(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::size_t Entries() const {
        WIN32_FIND_DATAW d;
        HANDLE h = ::FindFirstFileW((dir_ + L"\\*").c_str(), &d);
        std::size_t n = 0;
        if (h == INVALID_HANDLE_VALUE) return 0;
        do {
            const std::wstring name = d.cFileName;
            if (name != L"." && name != L"..") ++n;
        } while (::FindNextFileW(h, &d));
        ::FindClose(h);
        return n;
    }

    std::wstring dir_;
};

// An argument that begins with '/' is a path, as on Linux, in every command: under Wine the
// file's Unix path (which Wine opens as such), on Windows its path from the drive's root.
TEST_F(ToolWin32Files, ArgumentsWithASlashArePathsNotOptions) {
    Write("plain", "abc");
    // For example, "C:\Temp\ovtool-7\plain" becomes "/Temp/ovtool-7/plain".
    std::string rooted = Path("plain").substr(2);  // past "X:"
    for (char& c : rooted) c = c == '\\' ? '/' : c;
    using UnixName = char* (*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports it. On Windows the pointer is
    // null and the path from the drive's root stays in use.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::wstring wide = dir_ + L"\\plain";
    if (char* name = unixName != nullptr ? unixName(wide.c_str()) : nullptr) {
        // Copied before the buffer is freed, as the caller owns the returned name.
        rooted = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
    }
    // Path("") ends in a backslash, which is cut off here. Running in this folder puts the child
    // on the right drive, which a path without a drive letter depends on.
    const std::string dir = Path("").substr(0, Path("").size() - 1);
    const ovtest::ProcessResult sha =
        ovtest::RunProcess({OVRT_TOOL_PATH, "sha256", rooted}, "", dir);
    EXPECT_EQ(sha.exitCode, 0) << sha.err;
    EXPECT_EQ(sha.out,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " + rooted + "\n");
    // "/x" is taken as the input file, which leaves "/y" as the surplus argument the message
    // names.
    const ovtest::ProcessResult lzs =
        ovtest::RunProcess({OVRT_TOOL_PATH, "lzs", "compress", "/x", "/y"}, "", dir);
    EXPECT_EQ(lzs.exitCode, 2);
    EXPECT_NE(lzs.err.find("The following argument was not expected: /y"), std::string::npos)
        << lzs.err;
}

TEST_F(ToolWin32Files, LzsOutputKeepsAnExistingFileUnlessForced) {
    Write("plain", "aaaaaaaaaa");
    const std::string stream("\x30\xe0\x7c\x70\x00", 5);
    EXPECT_EQ(RunTool({"lzs", "compress", "-o", Path("out"), Path("plain")}).exit, 0);
    EXPECT_EQ(Read("out"), stream);
    // Different content shows whether the refused run touched the file; the earlier stream would
    // look the same either way.
    Write("out", "keep");
    const Outcome kept = RunTool({"lzs", "compress", "-o", Path("out"), Path("plain")});
    EXPECT_EQ(kept.exit, 1);
    EXPECT_NE(kept.err.find("out exists (give -f to replace it)"), std::string::npos) << kept.err;
    EXPECT_EQ(Read("out"), "keep");
    EXPECT_EQ(RunTool({"lzs", "compress", "-f", "-o", Path("out"), Path("plain")}).exit, 0);
    EXPECT_EQ(Read("out"), stream);
    EXPECT_EQ(Entries(), 2U) << "no temporary file is left behind";
}

// With -f, what is written to rather than replaced (a named pipe, the NUL device) gets the
// bytes and stays what it is; no file is made in its place or left behind.
TEST_F(ToolWin32Files, LzsForcedOutputWritesIntoDevicesAndPipes) {
    Write("plain", "aaaaaaaaaa");
    const std::string stream("\x30\xe0\x7c\x70\x00", 5);
    const std::wstring name = L"\\\\.\\pipe\\ovrt-test-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::string got;
    std::thread reader([&] {
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
        char buf[256];
        DWORD n = 0;
        while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
    });
    std::string narrow;
    for (const wchar_t c : name) narrow += static_cast<char>(c);
    const Outcome r = RunTool({"lzs", "compress", "-f", "-o", narrow, Path("plain")});
    if (r.exit != 0) {
        // Nothing came: a client of our own ends the reader's wait.
        const HANDLE client =
            ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
    }
    reader.join();
    ::CloseHandle(pipe);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(got, stream);

    const Outcome null = RunTool({"lzs", "compress", "-f", "-o", "NUL", Path("plain")});
    EXPECT_EQ(null.exit, 0) << null.err;
    EXPECT_EQ(Entries(), 1U) << "nothing but the input is in the folder";
}

// An input that cannot be read is named with the reason, a folder's included.
TEST_F(ToolWin32Files, LzsSaysWhyItCannotRead) {
    ::CreateDirectoryW((dir_ + L"\\folder").c_str(), nullptr);
    const Outcome r = RunTool({"lzs", "compress", Path("folder")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ovrt lzs compress: cannot open " + Path("folder") + ": Is a directory\n");
}

// A UDP socket on loopback that never answers (Wine's sockets are the host's).
class SilentPeer {
public:
    // The address asks for port 0, so the system picks a free one and getsockname reports it. If
    // either call fails, port() stays empty, which the test checks before use.
    SilentPeer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        s_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (::bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = std::to_string(ntohs(a.sin_port));
    }
    ~SilentPeer() {
        ::closesocket(s_);
        ::WSACleanup();
    }
    // A copy would close the same socket and call WSACleanup a second time.
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    const std::string& port() const { return port_; }

private:
    SOCKET s_ = INVALID_SOCKET;
    std::string port_;
};

TEST(ToolWin32, RuntimeClientFailuresAsOnLinux) {
    if (!HasCommand("find")) GTEST_SKIP() << "the runtime is not part of this build yet";
    SilentPeer silent;
    ASSERT_FALSE(silent.port().empty());
    // The peer's port is bound but never read, so the request meets silence and the 0.3 second
    // timeout decides the outcome. With --json the error goes to stdout.
    const Outcome r =
        RunTool({"find", "5", "--json", "--timeout", "0.3", "--service-port", silent.port()});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "{\"error\":{\"code\":-9982,\"message\":\"no runtime service answered (is 'ovrt "
              "service' running on that port?)\",\"status\":\"OV_E_TIMEOUT\"}}\n");

    Outcome bad;
    {
        // The setting is in scope while the tool starts and there is no --service-port, so the
        // port comes from the environment. A bad value exits with 2, like a usage error.
        const ovtest::ScopedEnv port("OVRUNTIME_SERVICE_PORT", "abc");
        bad = RunTool({"find", "5"});
    }
    EXPECT_EQ(bad.exit, 2);
    EXPECT_EQ(bad.err,
              "ovrt find: the setting OVRUNTIME_SERVICE_PORT is 'abc', which is not a port from 1 "
              "to 65534 (or empty for 30501): OV_E_INVALID_PARAMETER (-9994)\n");
}

}  // namespace
