#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "integrity/digest.h"
#include "integrity/helpers.h"
#include "support/process.h"
#include "support/tool_process.h"

namespace {

const std::string kData = OVRT_TEST_DATA_DIR;

using ovtest::Outcome;

// The tool with `args`, in `dir` when given, with `env` (NAME=VALUE) added.
Outcome Ovrt(std::vector<std::string> args, const std::string& dir = {},
             std::vector<std::string> env = {}) {
    ovtest::Spawn s;
    s.args = std::move(args);
    s.dir = dir;
    s.env = std::move(env);
    return ovtest::RunTool(std::move(s));
}

// The system's sha256sum with `args` in `dir`.
ovtest::ProcessResult Sha256sum(std::vector<std::string> args, const std::string& dir) {
    args.insert(args.begin(), "/usr/bin/sha256sum");
    return ovtest::RunProcess(args, {}, dir);
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(OVRT_TOOL_PATH, X_OK) != 0) GTEST_SKIP() << "ovrt is not built";
    }
    ovtest::ScratchDir dir;
};

TEST_F(Tool, Sha256PrintsWhatSha256sumPrints) {
    dir.Write("abc", "abc");
    dir.Write("big", std::string(300000, 'z'));
    dir.Write("back\\slash", "x");
    dir.Write("line\nfeed", "y");
    dir.Write("carriage\rreturn", "z");
    dir.Write("unicod\xC3\xA9", "w");
    const std::vector<std::string> files = {
        "abc", "big", "back\\slash", "line\nfeed", "carriage\rreturn", "unicod\xC3\xA9"};
    std::vector<std::string> args = {"sha256"};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome mine = Ovrt(args, dir.path());
    const ovtest::ProcessResult theirs = Sha256sum(files, dir.path());
    ASSERT_EQ(theirs.exitCode, 0) << "sha256sum is missing";
    EXPECT_EQ(mine.exit, 0);
    EXPECT_EQ(mine.out, theirs.out);
    EXPECT_EQ(Ovrt({"sha256", "--pid", "4242", "abc"}, dir.path()).out,
              Sha256sum({"abc"}, dir.path()).out);
}

TEST_F(Tool, Sha256FailsForMissingFilesButPrintsTheRest) {
    dir.Write("abc", "abc");
    dir.Write("empty", "");
    const Outcome r = Ovrt({"sha256", "empty", "abc", "missing"}, dir.path());
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty\n"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
    EXPECT_EQ(r.err,
              "ovrt sha256: missing: No such file or directory: OV_E_FILE_NOT_FOUND (-9995)\n");
    EXPECT_EQ(Ovrt({"sha256", "--pid", "-1", "abc"}).exit, 2);
    EXPECT_EQ(Ovrt({"sha256", "--status", "abc"}).exit, 2);
}

TEST_F(Tool, DeviceReportsTheSameFactsOnEveryRun) {
    const std::string registry = "OVRUNTIME_REGISTRY_DIR=" + kData + "/hive_all";
    const std::vector<std::string> env = {registry, "OVRUNTIME_SYSFS_DIR=" + kData + "/sysfs"};
    const Outcome first = Ovrt({"device", "--json"}, {}, env);
    const Outcome second = Ovrt({"device", "--json"}, {}, env);
    ASSERT_EQ(first.exit, 0);
    EXPECT_EQ(first.out, second.out);
    const nlohmann::json j = nlohmann::json::parse(first.out);
    // SHA-1 of the fixture hive's DigitalProductId4, DigitalProductId and Sid.
    const std::vector<unsigned char> identity = ovtest::FromHex(
        "f80400000400000030003300360031003200"
        "a40000000300000030303333312d3130"
        "010400000000000515000000a1b2c3d411223344deadbeef0000000000000000");
    unsigned char d[20];
    unsigned int n = 0;
    EVP_Digest(identity.data(), identity.size(), d, &n, EVP_sha1(), nullptr);
    const std::string expected = ov::integrity::HexLower(d, n) + "\n";
    EXPECT_EQ(j.at("udid").get<std::string>() + "\n", expected);
    EXPECT_EQ(j.at("manufacturer"), "Fixture Systems Ltd");
    EXPECT_TRUE(j.at("hostName").is_string());
    EXPECT_TRUE(j.at("systemType") == "x64" || j.at("systemType") == "x86");

    const Outcome plain = Ovrt({"device"}, {}, {"OVRUNTIME_SYSFS_DIR=" + dir.path(), registry});
    EXPECT_EQ(plain.exit, 0);
    EXPECT_NE(plain.out.find("device identifier: " + expected), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("manufacturer: unknown (OV_E_NOT_FOUND (-9989))\n"), std::string::npos)
        << plain.out;
}

}  // namespace
