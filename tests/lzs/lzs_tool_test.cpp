// `ovrt lzs` as an operator runs it: files, standard input and output, refused input and usage
// errors. Runs wherever the tool is built (under Wine, ovrt.exe as a Windows child process).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lzs/lzs_inputs.h"
#include "lzs/lzs_reference.h"
#include "support/process.h"

namespace {

using namespace lzstest;
namespace fs = std::filesystem;

class LzsTool : public testing::Test {
protected:
    // Each test gets a directory of its own: the clock value tells processes apart, the counter
    // tells tests within one process apart. create_directories returns false for a directory that
    // already exists, so a leftover one fails the test instead of being reused.
    void SetUp() override {
#if !defined(OVRT_TOOL_PATH)
        GTEST_SKIP() << "the tool is not built for this platform yet";
#else
        ASSERT_TRUE(fs::exists(OVRT_TOOL_PATH)) << "build the ovrt target first";
        static std::atomic<int> serial{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() /
               ("ovlzs-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        ASSERT_TRUE(fs::create_directories(dir_));
#endif
    }
    void TearDown() override {
        std::error_code ec;
        // GoogleTest runs TearDown after a skipped or failed SetUp too, when dir_ may still be
        // empty. The error_code overload keeps a failed removal from throwing.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const {
        return (dir_ / name).string();
    }
    void write(const std::string& name, const Bytes& b) const {
        // The temporary stream closes at the end of this statement, so the tool started next finds
        // the complete file. Binary mode keeps Windows from translating newline bytes.
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    Bytes read(const std::string& name) const {
        // A file that cannot be opened reads as empty, so a test that means "not created" has to
        // ask fs::exists instead.
        std::ifstream f(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static std::string AsText(const Bytes& b) {
        return std::string(b.begin(), b.end());
    }
    static Bytes AsBytes(const std::string& s) {
        return Bytes(s.begin(), s.end());
    }

    // `ovrt lzs ARGS...` with `input` on its standard input.
    static ovtest::ProcessResult lzs(std::vector<std::string> args, const Bytes& input = {}) {
#if defined(OVRT_TOOL_PATH)
        args.insert(args.begin(), {OVRT_TOOL_PATH, "lzs"});
#endif
        return ovtest::RunProcess(args, AsText(input));
    }

    fs::path dir_;
};

TEST_F(LzsTool, RoundTripsFilesAndStandardStreams) {
    const Bytes plain = MakeInput(Kind::kWords, 4096, 9);  // the largest plaintext
    write("plain", plain);
    // The option stands before the input file here and after it in the decompress call, so both
    // orders are covered.
    ASSERT_EQ(lzs({"compress", "-o", path("packed"), path("plain")}).exitCode, 0);
    EXPECT_EQ(read("packed"), ReferenceCompress(plain));
    ASSERT_EQ(lzs({"decompress", path("packed"), "-o", path("back")}).exitCode, 0);
    EXPECT_EQ(read("back"), plain);

    // Binary streams pass through standard input and output unchanged.
    const auto packed = lzs({"compress"}, plain);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(AsBytes(packed.out), ReferenceCompress(plain));
    const auto back = lzs({"decompress"}, AsBytes(packed.out));
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(AsBytes(back.out), plain);

    // Empty input still gives a stream: the nine bits of the end marker, 110000000, padded with
    // zeros to C0 00.
    write("empty", {});
    const auto marker = lzs({"compress", path("empty")});
    ASSERT_EQ(marker.exitCode, 0);
    EXPECT_EQ(AsBytes(marker.out), (Bytes{0xC0, 0x00}));
}

TEST_F(LzsTool, RefusedInputLeavesNoOutput) {
    write("old", Text("keep me"));
    // The bits read as a literal 'A' (0 01000001) and the end marker (11 0000000), 18 bits in all.
    // They end in the third byte, so the fourth is left over.
    write("bad", {0x20, 0xE0, 0x00, 0x00});  // a byte after the end marker's byte
    auto r = lzs({"decompress", path("bad"), "-o", path("old")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("OV_E_FAIL (-9999)"), std::string::npos) << r.err;
    // The earlier content has to survive, which shows that a refused stream does not truncate an
    // existing output file.
    EXPECT_EQ(AsText(read("old")), "keep me");

    // A literal takes nine bits, so 4000 random bytes with hardly any matches need about 4500
    // bytes.
    write("random", MakeInput(Kind::kRandom, 4000, 1));  // its stream exceeds 4096 bytes
    r = lzs({"compress", path("random"), "-o", path("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("lzs compress: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("OV_E_FAIL (-9999)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out")));

    // Input that compresses well but could never come back: refused before anything is
    // written, to standard output or to a file.
    write("zeros", Bytes(10000, 0));
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "-o" : "stdout");
        r = toFile ? lzs({"compress", "-o", path("zeros.lzs"), path("zeros")})
                   : lzs({"compress"}, Bytes(4097, 0));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("longer than 4096 bytes"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(path("zeros.lzs")));
    }

    r = lzs({"decompress", path("missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
}

TEST_F(LzsTool, UsageErrors) {
    // No command, an unknown command, two input files and an unknown option. They exit with 2,
    // which sets them apart from the 1 of refused input.
    const std::vector<std::vector<std::string>> usage = {
        {}, {"squeeze"}, {"compress", "a", "b"}, {"--bogus"}};
    for (const auto& args : usage) {
        EXPECT_EQ(lzs(args).exitCode, 2) << (args.empty() ? "" : args[0]);
    }
    // Help that was asked for is no error: it exits with 0 and goes to standard output.
    const auto help = lzs({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("compress|decompress"), std::string::npos) << help.out;
}

}  // namespace
