// The runtime service started the way systemd starts it from its socket unit: the service
// manager binds the port and passes the socket (LISTEN_FDS); systemd-socket-activate does the
// same for one program, which it starts on the first datagram. The service serves on that
// socket, so it never needs the port free; a socket for another port is left alone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/tool_process.h"
#include "support/udp_peer.h"
#include "support/waits.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kActivate = "/usr/bin/systemd-socket-activate";

// A port no socket holds right now.
std::uint16_t FreePort() {
    return ovtest::UdpPeer().port();
}

// A datagram to 127.0.0.1:`port`, which wakes systemd-socket-activate.
void Poke(std::uint16_t port) {
    ovtest::UdpPeer().SendTo(port, ovtest::Bytes{'x'});
}

ovtest::Outcome Tool(std::vector<std::string> args) {
    ovtest::Spawn s;
    s.args = std::move(args);
    return ovtest::RunTool(std::move(s));
}

}  // namespace

TEST(ServiceActivation, TheServiceServesOnTheSocketItIsPassed) {
    if (::access(kActivate, X_OK) != 0) GTEST_SKIP() << kActivate << " is not installed";
    const struct {
        const char* what;
        bool samePort;  // the passed socket is bound to the port the service is to serve on
    } cases[] = {{"the socket of its port", true}, {"a socket of another port", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint16_t listened = FreePort();
        const std::uint16_t served = c.samePort ? listened : FreePort();
        ovtest::ProcessOptions options;
        options.env = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent",
                       "OVRUNTIME_SYSLOG_SOCKET=/nonexistent"};
        options.captureStderr = true;
        ovtest::Process service(
            {kActivate, "--datagram", "--listen=127.0.0.1:" + std::to_string(listened),
             OVRT_TOOL_PATH, "service", "--port", std::to_string(served)},
            options);
        ASSERT_TRUE(service.started());
        // It says so once it holds the socket; the program starts on the first datagram there.
        ASSERT_TRUE(ovtest::WaitUntil(
            [&] { return service.err().find("Listening on") != std::string::npos; }, 10000ms))
            << service.err();
        const std::string listening =
            "runtime service listening on 127.0.0.1:" + std::to_string(served);
        if (!c.samePort) {
            // Started by a datagram to the other port; it binds its own port, and a request sent
            // before that would be lost.
            Poke(listened);
            ASSERT_TRUE(service.WaitForLine(listening)) << service.out();
        }
        // Otherwise the registration's own identification starts it, and is answered.
        const ovtest::Outcome registered =
            Tool({"register", "5", "40001", "--service-port", std::to_string(served)});
        EXPECT_EQ(registered.exit, 0) << registered.err << service.out();
        const ovtest::Outcome found = Tool({"find", "5", "--service-port", std::to_string(served)});
        EXPECT_EQ(found.exit, 0) << found.err;
        EXPECT_EQ(found.out, "40001\n");
        if (c.samePort) {
            EXPECT_TRUE(service.WaitForLine(listening)) << service.out();
        }
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Wait(), 0);
    }
}
