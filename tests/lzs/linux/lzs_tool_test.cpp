// `ovrt lzs` as an operator runs it: files, pipes, refused input and usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lzs/lzs_inputs.h"
#include "lzs/lzs_reference.h"

namespace {

using namespace lzstest;
namespace fs = std::filesystem;

// Each test gets its own temporary directory, and commands run inside it, so a bare name in a
// command line is the same file that write() and read() reach.
class LzsTool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(OVRT_TOOL_PATH)) << "build the ovrt target first";
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/ovlzsXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a command reads it.
    void write(const std::string& name, const Bytes& b) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // A file that cannot be opened reads as empty.
    Bytes read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string readText(const std::string& name) const {
        const Bytes b = read(name);
        return std::string(b.begin(), b.end());
    }
    // Runs `ovrt ARGS` through the shell (for redirections); its exit status.
    int ovrt(const std::string& args) const {
        const std::string cmd = "cd '" + dir_.string() + "' && '" OVRT_TOOL_PATH "' " + args;
        const int st = std::system(cmd.c_str());
        // -1 stands for a shell that could not be started or did not exit normally.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    fs::path dir_;
};

TEST_F(LzsTool, RoundTripsFilesAndPipes) {
    const Bytes plain = MakeInput(Kind::kWords, 4096, 9);  // the largest plaintext
    write("plain", plain);
    ASSERT_EQ(ovrt("lzs compress -o packed plain"), 0);
    EXPECT_EQ(read("packed"), ReferenceCompress(plain));
    ASSERT_EQ(ovrt("lzs decompress packed -o back"), 0);
    EXPECT_EQ(read("back"), plain);

    // The shell returns the status of the last command in the pipe; a failing compress shows up in
    // the contents of piped.
    ASSERT_EQ(ovrt("lzs compress < plain | '" OVRT_TOOL_PATH "' lzs decompress > piped"), 0);
    EXPECT_EQ(read("piped"), plain);

    write("empty", {});
    ASSERT_EQ(ovrt("lzs compress empty > marker"), 0);
    // The 9-bit end marker 110000000 and seven zero fill bits.
    EXPECT_EQ(read("marker"), (Bytes{0xC0, 0x00}));
}

TEST_F(LzsTool, RefusedInputLeavesNoOutput) {
    write("old", Text("keep me"));
    // Literal 'A' and the end marker take 9 + 9 = 18 bits, so the stream ends within the third
    // byte.
    write("bad", {0x20, 0xE0, 0x00, 0x00});  // a byte after the end marker's byte
    EXPECT_EQ(ovrt("lzs decompress bad -o old 2> err"), 1);
    EXPECT_NE(readText("err").find("OV_E_FAIL (-9999)"), std::string::npos) << readText("err");
    EXPECT_EQ(readText("old"), "keep me");

    // Under 4096 bytes of input, so the stream limit decides: at 9 bits a literal, 4000 bytes need
    // about 4500.
    write("random", MakeInput(Kind::kRandom, 4000, 1));  // its stream exceeds 4096 bytes
    EXPECT_EQ(ovrt("lzs compress random -o out 2> err"), 1);
    EXPECT_NE(readText("err").find(
                  "lzs compress: the stream would be longer than 4096 bytes: OV_E_FAIL (-9999)"),
              std::string::npos)
        << readText("err");
    EXPECT_FALSE(fs::exists(path("out")));

    EXPECT_EQ(ovrt("lzs decompress missing 2> err"), 1);
    EXPECT_NE(readText("err").find("cannot open missing"), std::string::npos);
}

TEST_F(LzsTool, UsageErrors) {
    // Status 2 separates wrong usage from refused input, which gives 1. The empty stdin keeps a
    // command that reads it from waiting.
    for (const char* args : {"lzs", "lzs squeeze", "lzs compress a b", "lzs --bogus"}) {
        EXPECT_EQ(ovrt(std::string(args) + " 2>/dev/null </dev/null"), 2) << args;
    }
    EXPECT_EQ(ovrt("lzs --help > help"), 0);
    EXPECT_NE(readText("help").find("compress|decompress"), std::string::npos);
}

}  // namespace
