// What every command shares: --version, usage errors that name what users type, no argument
// left over, malformed settings refused by name, and one JSON shape for failures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/tool_process.h"
#include "tool/linux/tool_service.h"

namespace {

using namespace ovtest;

// A UDP socket on loopback that never answers: clients waiting on it meet their time-out.
class SilentPeer {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back. port_
    // is filled only if all three calls succeed, so an empty port() is the sign of failure that a
    // test must check. Because the socket is bound, requests sent to it are accepted by the system
    // and wait unread, where a closed port could be reported as unreachable and end a client's
    // wait early.
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = std::to_string(ntohs(a.sin_port));
    }
    ~SilentPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had gone to
    // another file.
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    const std::string& port() const { return port_; }

private:
    int fd_ = -1;
    std::string port_;
};

// The option and the command must print identical text, so a change to one has to reach the other.
// The JSON form is checked for a string under "version" and not for its value, which leaves the
// test valid across releases.
TEST(ToolCommandLine, VersionBothWays) {
    const Outcome a = RunTool({"--version"});
    const Outcome b = RunTool({"version"});
    EXPECT_EQ(a.exit, 0);
    // A search from position 0 backwards can match only at the start, so this tests for a prefix.
    EXPECT_EQ(a.out.rfind("ovruntime ", 0), 0U) << a.out;
    EXPECT_EQ(a.out, b.out);
    const Outcome json = RunTool({"--version", "--json"});
    EXPECT_EQ(json.exit, 0);
    EXPECT_TRUE(nlohmann::json::parse(json.out).at("version").is_string());
}

TEST(ToolCommandLine, UsageErrorsNameWhatUsersType) {
    struct Case {
        std::vector<std::string> args;
        std::string says;  // part of the one line on stderr
    };
    const Case cases[] = {
        {{"version", "extra"}, "not expected: extra"},
        {{"os", "extra"}, "not expected: extra"},
        {{"device", "extra"}, "not expected: extra"},
        {{"find"}, "TYPE is required"},
        {{"find", "5", "6"}, "not expected: 6"},
        {{"find", "x"}, "TYPE must be a decimal number"},
        {{"find", "5", "--timeout", "0"}, "--timeout must be seconds"},
        {{"find", "5", "--service-port", "abc"}, "--service-port must be a decimal number"},
        {{"register", "5"}, "PORT is required"},
        {{"register", "5", "70000"}, "PORT must be a decimal number from 0 to 65535"},
        {{"register", "5", "1", "2"}, "not expected: 2"},
        {{"provider"}, "TYPE is required"},
        {{"send-provider", "9", "x"}, "not expected: x"},
        {{"service", "--port", "65535"}, "--port must be a decimal number from 0 to 65534"},
        {{"service", "extra"}, "not expected: extra"},
        {{"ping"}, "IDENTITY is required"},
        {{"ping", "2", "3"}, "not expected: 3"},
        {{"ping", "2", "--timeout", "0"}, "--timeout must be seconds"},
        {{"ping", "2", "--timeout", "301"}, "--timeout must be seconds"},
        {{"lzs"}, "MODE is required"},
        {{"lzs", "squeeze"}, "MODE is compress or decompress"},
        {{"lzs", "compress", "a", "b"}, "not expected: b"},
        {{"lzs", "-z", "a", "b"}, "not expected: b"},
        {{"lzs", "-d", "-z"}, "-d and -z exclude each other"},
        {{"lzs", "compress", "-d"}, "compress and -d exclude each other"},
        {{"lzs", "-z", "-c", "-o", "x"}, "-c and -o exclude each other"},
        {{"sha256", "-c", "-b", "x"}, "the --binary and --text options are meaningless"},
        {{"sha256", "--tag", "-t", "x"}, "--tag does not support --text mode"},
        {{"sha256", "-c", "--tag", "x"}, "the --tag option is meaningless when verifying"},
        {{"sha256", "--pid", "-1", "x"}, "PID must be a decimal number"},
        {{"log", "--level", "loud", "x"}, "--level is info, warning or error"},
        {{"log", "--level", "", "x"}, "--level is info, warning or error"},
        {{"netmon", "--count", "0"}, "--count must be a decimal number from 1"},
        {{"netmon", "extra"}, "not expected: extra"},
        {{"vpnstate", "publish"}, "fN=V is required"},
        {{"vpnstate", "show", "extra"}, "not expected: extra"},
        {{"vpnstate", "publish", "f9=1"}, "is not fN=V"},
        {{"nosuchcommand"}, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Outcome r = RunTool(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The internal names of the parser never show.
        for (const char* internal : {"--type", "--provider-port", "--field", "--mode", "--file"})
            EXPECT_EQ(r.err.find(internal), std::string::npos) << r.err;
    }
}

TEST(ToolCommandLine, MalformedSettingsAreRefusedByNameInEveryCommand) {
    struct Case {
        std::string setting;
        std::vector<std::string> args;
    };
    // The port rows cover text, a number above 65535, zero and a leading space, so a lenient
    // number parser would fail here. The same bad value is given to several commands because each
    // must refuse it, and the last row does the same for a setting that is not a port.
    const Case cases[] = {
        {"OVRUNTIME_SERVICE_PORT=abc", {"service"}},
        {"OVRUNTIME_SERVICE_PORT=abc", {"register", "5", "1"}},
        {"OVRUNTIME_SERVICE_PORT=abc", {"find", "5"}},
        {"OVRUNTIME_SERVICE_PORT=abc", {"find", "5", "--json"}},
        {"OVRUNTIME_SERVICE_PORT=abc", {"provider", "9"}},
        {"OVRUNTIME_SERVICE_PORT=abc", {"send-provider", "9"}},
        {"OVRUNTIME_SERVICE_PORT=70000", {"find", "5"}},
        {"OVRUNTIME_SERVICE_PORT=0", {"find", "5"}},
        {"OVRUNTIME_SERVICE_PORT= 5", {"service"}},
        {"OVRUNTIME_SID_KEY=not-hex", {"device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + " " + c.args[0]);
        Spawn s;
        s.args = c.args;
        s.env = {c.setting};
        const Outcome r = RunTool(s);
        EXPECT_EQ(r.exit, 2);
        const std::string name = c.setting.substr(0, c.setting.find('='));
        // The split is at the first equals sign and keeps spaces: "OVRUNTIME_SERVICE_PORT= 5"
        // gives the value " 5", and the message must quote it as ' 5' with the space visible.
        const std::string value = c.setting.substr(c.setting.find('=') + 1);
        // Under --json the message is looked for on standard output, inside the error object. The
        // check looks at the last argument alone, so a new JSON row must end with --json.
        const std::string& said = c.args.back() == "--json" ? r.out : r.err;
        EXPECT_NE(said.find(name), std::string::npos) << said;
        EXPECT_NE(said.find("'" + value + "'"), std::string::npos) << said;
    }
}

// Failures under --json: one error object on stdout, the exit status of the plain form.
TEST(ToolCommandLine, JsonFailuresHaveOneShape) {
    SilentPeer silent;
    ASSERT_FALSE(silent.port().empty());
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* status;
        int code;
    };
    const Case cases[] = {
        {{"find", "5", "--json", "--timeout", "0.3", "--service-port", silent.port()},
         1,
         "OV_E_TIMEOUT",
         -9982},
        {{"register", "5", "1", "--json", "--timeout", "0.3", "--service-port", silent.port()},
         1,
         "OV_E_TIMEOUT",
         -9982},
        {{"ping", "62", "--port", silent.port(), "--timeout", "0.4", "--json"},
         1,
         "OV_E_TIMEOUT",
         -9982},
        // Usage errors, from the parser and from the command, with the stderr line as well.
        {{"find", "--json", "--no-such-option"}, 2, "OV_E_INVALID_PARAMETER", -9994},
        {{"find", "--json"}, 2, "OV_E_INVALID_PARAMETER", -9994},
        {{"find", "x", "--json"}, 2, "OV_E_INVALID_PARAMETER", -9994},
        {{"sha256", "-c", "--tag", "--json", "x"}, 2, "OV_E_INVALID_PARAMETER", -9994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = RunTool(c.args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out;
        ASSERT_EQ(j.size(), 1U) << r.out;
        const nlohmann::json& e = j.at("error");
        EXPECT_EQ(e.at("status"), c.status);
        EXPECT_EQ(e.at("code"), c.code);
        EXPECT_FALSE(e.at("message").get<std::string>().empty());
        if (c.exit == 2) {
            EXPECT_NE(r.err.find(e.at("message").get<std::string>()), std::string::npos) << r.err;
        }
    }
    // A fraction of a second is waited for and said as typed.
    const Outcome ping = RunTool({"ping", "62", "--port", silent.port(), "--timeout", "0.25"});
    EXPECT_EQ(ping.exit, 1);
    EXPECT_EQ(ping.out,
              "no answer from identity 62 at 127.0.0.1:" + silent.port() + " within 0.25 s\n");
    // --json after "--" is an argument, not the option.
    const Outcome plain = RunTool({"sha256", "--no-such-option", "--", "--json"});
    EXPECT_EQ(plain.exit, 2);
    EXPECT_EQ(plain.out, "");
}

// Nothing registered: exit 3 in both forms, the JSON one an error object too.
TEST(ToolCommandLine, NothingFoundUnderJson) {
    ToolProcess service(ServiceOnFreePort(false));
    const std::string port = ListeningPort(service);
    ASSERT_FALSE(port.empty());
    // This must come before the register below, which adds type 77 to the same service and would
    // turn the lookup into a success.
    const Outcome r = RunTool({"find", "77", "--json", "--service-port", port});
    EXPECT_EQ(r.exit, 3);
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    // The whole object is compared, so an extra key or a changed message fails the test as well.
    EXPECT_EQ(j, nlohmann::json({{"error",
                                  {{"status", "OV_E_NOT_FOUND"},
                                   {"code", -9989},
                                   {"message", "no provider of type 77 is registered"}}}}));
    const Outcome reg = RunTool({"register", "77", "4000", "--json", "--service-port", port});
    EXPECT_EQ(reg.exit, 0);
    // Type and port must come back as the numbers 77 and 4000; the same digits as strings would
    // not compare equal.
    EXPECT_EQ(nlohmann::json::parse(reg.out),
              nlohmann::json({{"type", 77}, {"port", 4000}, {"registered", true}}));
    // Exit status 0 after SIGTERM shows that the service shut down in order and was still running
    // after both requests.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
}

}  // namespace
