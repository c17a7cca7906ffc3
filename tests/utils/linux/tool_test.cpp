#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "ovruntime/utils.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Tool(const std::string& args) {
    const std::string command = std::string(OVRT_TOOL_PATH) + " " + args + " 2>/dev/null";
    ToolRun r{-1, {}};
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

TEST(UtilsTool, OsPrintsTheRecord) {
    const ToolRun json = Tool("os --json");
    ASSERT_EQ(json.status, 0);
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j.at("platform"), 0);
    EXPECT_EQ(j.at("platformName"), "Unknown");
    EXPECT_EQ(j.at("versionText"), "Unknown");
    EXPECT_EQ(j.at("editionText"), "Unknown");
    EXPECT_EQ(j.at("majorVersion"), 0);
    EXPECT_EQ(j.at("buildNumber"), 0);
    EXPECT_EQ(j.at("is64Bit"), OVRuntime::Utils::IsOs_Wow64());

    const ToolRun plain = Tool("os");
    ASSERT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("platform: Unknown (0)\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("edition:  Unknown\n"), std::string::npos) << plain.out;

    EXPECT_EQ(Tool("os --no-such-option").status, 2);
    const ToolRun help = Tool("os --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: ovrt os"), std::string::npos);
}

}  // namespace
