/*
 * Runs the built ovrt program through the shell and checks its output and exit status. The sha256
 * command is held against the system's sha256sum and known digests, the device command against a
 * digest computed here from the fixture hive's values. Files go into a scratch directory, and the
 * device sources are set as environment assignments at the front of the command line.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "integrity/digest.h"
#include "integrity/helpers.h"

namespace {

const std::string kData = OVRT_TEST_DATA_DIR;

// exit is -1 when the command could not be started or did not end by a normal exit, so it cannot
// be mistaken for a real status.
struct Outcome {
    int exit;
    std::string out;
};

// Runs a shell command line and collects its standard output.
Outcome Shell(const std::string& command) {
    Outcome r{-1, ""};
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // Called after reading to the end of the output; closing earlier could cut off a command that
    // is still writing.
    const int status = ::pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (::access(OVRT_TOOL_PATH, X_OK) != 0) GTEST_SKIP() << "ovrt is not built";
    }
    std::string ovrt = OVRT_TOOL_PATH;
    ovtest::ScratchDir dir;
};

TEST_F(Tool, Sha256PrintsWhatSha256sumPrints) {
    dir.Write("abc", "abc");
    dir.Write("big", std::string(300000, 'z'));
    // sha256sum escapes a backslash or line feed in a name and starts that line with a backslash,
    // so these names test the escaping as well as the digest.
    dir.Write("back\\slash", "x");
    dir.Write("line\nfeed", "y");
    dir.Write("carriage\rreturn", "z");
    dir.Write("unicod\xC3\xA9", "w");
    const std::string files =
        "abc big 'back\\slash' 'line\nfeed' 'carriage\rreturn' 'unicod\xC3\xA9'";
    // Both programs run inside the directory and get the same relative names, which they print.
    const std::string cd = "cd '" + dir.path() + "' && ";
    const Outcome mine = Shell(cd + "'" + ovrt + "' sha256 " + files);
    const Outcome theirs = Shell(cd + "sha256sum " + files);
    ASSERT_EQ(theirs.exit, 0) << "sha256sum is missing";
    EXPECT_EQ(mine.exit, 0);
    EXPECT_EQ(mine.out, theirs.out);
    // A process id must not change what is printed.
    EXPECT_EQ(Shell(cd + "'" + ovrt + "' sha256 --pid 4242 abc").out,
              Shell(cd + "sha256sum abc").out);
}

TEST_F(Tool, Sha256FailsForMissingFilesButPrintsTheRest) {
    dir.Write("abc", "abc");
    dir.Write("empty", "");
    const std::string cd = "cd '" + dir.path() + "' && ";
    // The missing file costs the exit status but not the other digests, which keep the order of
    // the arguments.
    const Outcome r = Shell(cd + "'" + ovrt + "' sha256 empty abc missing 2>errors");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty\n"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
    // The / binds tighter than +, so the path is joined before the quotes go around it.
    EXPECT_EQ(Shell("cat '" + dir / "errors" + "'").out,
              "ovrt sha256: missing: No such file or directory: OV_E_FILE_NOT_FOUND (-9995)\n");
    // 2 marks a refused command line, distinct from the 1 given for a file that fails.
    EXPECT_EQ(Shell("'" + ovrt + "' sha256 --pid -1 abc 2>/dev/null").exit, 2);
    EXPECT_EQ(Shell("'" + ovrt + "' sha256 --status abc 2>/dev/null").exit, 2);
}

TEST_F(Tool, DeviceReportsTheSameFactsOnEveryRun) {
    const std::string env = "OVRUNTIME_REGISTRY_DIR='" + kData +
                            "/hive_all' OVRUNTIME_SYSFS_DIR='" + kData + "/sysfs' ";
    const Outcome first = Shell(env + "'" + ovrt + "' device --json");
    const Outcome second = Shell(env + "'" + ovrt + "' device --json");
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
    // The line feed makes the search in the plain output match to the end of the line; the JSON
    // value gets one added to compare equal.
    const std::string expected = ov::integrity::HexLower(d, n) + "\n";
    EXPECT_EQ(j.at("udid").get<std::string>() + "\n", expected);
    EXPECT_EQ(j.at("manufacturer"), "Fixture Systems Ltd");
    EXPECT_TRUE(j.at("hostName").is_string());
    EXPECT_TRUE(j.at("systemType") == "x64" || j.at("systemType") == "x86");

    // Keeps the registry assignment from env but points sysfs at the empty scratch directory: the
    // identifier stays the same, the manufacturer becomes unknown, and the exit status is still 0.
    const Outcome plain = Shell("OVRUNTIME_SYSFS_DIR='" + dir.path() + "' " +
                                env.substr(0, env.find(' ')) + " '" + ovrt + "' device");
    EXPECT_EQ(plain.exit, 0);
    EXPECT_NE(plain.out.find("device identifier: " + expected), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("manufacturer: unknown (OV_E_NOT_FOUND (-9989))\n"), std::string::npos)
        << plain.out;
}

}  // namespace
