// The manual page and the bash completion against the built tool: every command it has is
// documented and completed, and the completion offers what each command takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_process.h"

namespace {

using namespace ovtest;

const std::string kCompletion = OVRT_SOURCE_DIR "/contrib/bash-completion/ovrt";
const std::string kManPage = OVRT_SOURCE_DIR "/doc/ovrt.1";

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream all;
    all << f.rdbuf();
    return all.str();
}

// What the completion offers for the words of a command line (the last one being completed).
std::string Complete(const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& w : words) array += " '" + w + "'";
    const std::string script = "source '" + kCompletion + "'; COMP_WORDS=(" + array +
                               "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                               "; _ovrt; echo \"${COMPREPLY[*]}\"";
    // The script goes in on stdin, so nothing in it needs quoting for a shell.
    const std::string cmd = "bash -c 'eval \"$(cat)\"' <<'EOF'\n" + script + "\nEOF";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        ::pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The command names `ovrt --help` lists.
std::vector<std::string> ToolCommands() {
    const Outcome help = RunTool({"--help"});
    std::vector<std::string> names;
    std::istringstream lines(help.out);
    std::string line;
    bool inList = false;
    while (std::getline(lines, line)) {
        if (line == "commands:") {
            inList = true;
            continue;
        }
        if (inList && line.empty()) break;
        if (inList) names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

TEST(ToolDocumentation, EveryCommandIsInTheManualAndTheCompletion) {
    const std::vector<std::string> commands = ToolCommands();
    ASSERT_GE(commands.size(), 3U);
    const std::string manual = Slurp(kManPage);
    const std::string offered = Complete({"ovrt", ""});
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        std::string roffName;  // the page escapes '-' in names
        for (char ch : c) roffName += ch == '-' ? std::string("\\-") : std::string(1, ch);
        EXPECT_NE(manual.find(".BR \"" + roffName), std::string::npos);
        EXPECT_NE((" " + offered + " ").find(" " + c + " "), std::string::npos) << offered;
    }
}

TEST(ToolDocumentation, CompletionOffersWhatEachCommandTakes) {
    struct Case {
        std::vector<std::string> words;
        std::string offered;
    };
    const Case cases[] = {
        {{"ovrt", "--v"}, "--version"},
        {{"ovrt", "lzs", ""}, "compress decompress"},
        {{"ovrt", "lzs", "compress", "-"},
         "--help --output -o --force -f --compress -z --decompress -d --stdout -c --keep -k"},
        {{"ovrt", "lzs", "-z", "--k"}, "--keep"},
        {{"ovrt", "sha256", "--"},
         "--help --pid --binary --check --tag --text --zero --ignore-missing --quiet --status "
         "--strict --warn --json"},
        {{"ovrt", "netmon", "--t"}, "--timestamps --timeout"},
        {{"ovrt", "service", "--"}, "--help --port --keepalive --events"},
        {{"ovrt", "vpnstate", ""}, "show watch publish"},
        {{"ovrt", "vpnstate", "publish", "f"}, "f0= f1= f2= f3= f4="},
        {{"ovrt", "log", "--level", ""}, "info warning error"},
        {{"ovrt", "find", "--timeout", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(Complete(c.words), c.offered);
    }
    // Each option the completion offers is one the command takes (its --help names it).
    for (const char* command : {"sha256", "lzs", "netmon", "service", "ping", "find"}) {
        SCOPED_TRACE(command);
        const std::string help = RunTool({command, "--help"}).out;
        std::istringstream opts(Complete({"ovrt", command, "-"}));
        std::string o;
        while (opts >> o) EXPECT_NE(help.find(o), std::string::npos) << o;
    }
}

}  // namespace
