// `ovrt service` under a service manager: readiness and stopping over $NOTIFY_SOCKET, and
// event lines only when asked for.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "runtime/runtime_test_util.h"
#include "support/tool_process.h"
#include "tool/linux/tool_service.h"

namespace {

using namespace ovtest;

// The service manager's end of the notification protocol: a datagram socket of its own.
class NotifySocket {
public:
    NotifySocket() {
        path_ = "/tmp/ovnotify-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".sock";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::optional<std::string> Next(std::chrono::milliseconds wait = 5000ms) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }

private:
    int fd_ = -1;
    std::string path_;
};

TEST(ToolService, ReportsReadyOnceBoundAndStoppingWhenTold) {
    NotifySocket manager;
    ASSERT_TRUE(manager.ok());
    Spawn s;
    s.args = {"service", "--port", "0"};
    s.env = {"NOTIFY_SOCKET=" + manager.path()};
    ToolProcess service(s);
    const auto ready = manager.Next();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->rfind("READY=1\n", 0), 0U) << *ready;
    // Ready means serving: a client gets its answer at once.
    const std::string prefix = "STATUS=runtime service listening on 127.0.0.1:";
    const std::size_t at = ready->find(prefix);
    ASSERT_NE(at, std::string::npos) << *ready;
    const std::string port = ready->substr(at + prefix.size());
    const Outcome reg = RunTool({"register", "5", "40000", "--service-port", port});
    EXPECT_EQ(reg.exit, 0) << reg.err;
    EXPECT_EQ(manager.Next(200ms), std::nullopt);  // nothing more until it is told to stop

    service.Signal(SIGTERM);
    const auto stopping = manager.Next();
    ASSERT_TRUE(stopping);
    EXPECT_EQ(stopping->rfind("STOPPING=1\n", 0), 0U) << *stopping;
    EXPECT_EQ(service.Finish(), 0);
    // Not a terminal and no --events: the log gets the events, stdout only start and stop.
    EXPECT_EQ(service.out,
              "runtime service listening on 127.0.0.1:" + port + "\nruntime service stopped\n");
}

// An answer the client cannot read (a service played byte by byte answers with 3 bytes) is
// named as such, not as a refused port.
TEST(ToolService, RegisterNamesAnInvalidResponse) {
    rttest::FakeService fake;
    std::thread played([&] {
        if (!fake.Accept()) return;
        if (auto req = fake.AwaitRequest(10000ms)) fake.Respond(req->msgId, ovtest::Bytes{1, 2, 3});
    });
    const Outcome invalid =
        RunTool({"register", "5", "4000", "--service-port", std::to_string(fake.sock.port())});
    played.join();
    EXPECT_EQ(invalid.exit, 1);
    EXPECT_NE(invalid.err.find("the service's answer to the registration could not be read (an "
                               "invalid response): OV_E_INVALID_PARAMETER (-9994)"),
              std::string::npos)
        << invalid.err;
}

TEST(ToolService, PrintsEventLinesWhenAsked) {
    ToolProcess service(ServiceOnFreePort(true));
    const std::string port = ListeningPort(service);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(RunTool({"find", "5", "--service-port", port}).exit, 3);
    service.Signal(SIGINT);
    EXPECT_EQ(service.Finish(), 0);
    EXPECT_NE(service.out.find("find type 5 -> none\n"), std::string::npos) << service.out;
}

}  // namespace
