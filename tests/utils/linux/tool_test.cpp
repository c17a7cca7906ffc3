#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ovruntime/utils.h"
#include "support/tool_process.h"

namespace {

using ovtest::Outcome;
using ovtest::RunTool;

TEST(UtilsTool, OsPrintsTheRecord) {
    const Outcome json = RunTool({"os", "--json"});
    ASSERT_EQ(json.exit, 0);
    // Stops the test if nothing was printed, because back() on an empty string is undefined.
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j.at("platform"), 0);
    EXPECT_EQ(j.at("platformName"), "Unknown");
    EXPECT_EQ(j.at("versionText"), "Unknown");
    EXPECT_EQ(j.at("editionText"), "Unknown");
    EXPECT_EQ(j.at("majorVersion"), 0);
    EXPECT_EQ(j.at("buildNumber"), 0);
    // Compared with the library's own answer instead of a constant, so the check holds whichever
    // value this system gives.
    EXPECT_EQ(j.at("is64Bit"), OVRuntime::Utils::IsOs_Wow64());

    const Outcome plain = RunTool({"os"});
    ASSERT_EQ(plain.exit, 0);
    EXPECT_NE(plain.out.find("platform: Unknown (0)\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("edition:  Unknown\n"), std::string::npos) << plain.out;

    EXPECT_EQ(RunTool({"os", "--no-such-option"}).exit, 2);
    const Outcome help = RunTool({"os", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("usage: ovrt os"), std::string::npos);
}

}  // namespace
