// Server and client in separate processes: forked children, stopped with signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "ipc/ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(60);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);

// A child process, forked before the test makes any thread: it runs `body(in, out)` and then
// waits to be killed. The parent writes to it with Send and reads its lines with ReadLine.
class Child {
public:
    template <typename Body>
    explicit Child(Body body) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            body(down[0], up[1]);
            for (;;) ::pause();
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(to_);
        ::close(from_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    void Send(const std::string& line) const {
        const std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) < 0) throw std::runtime_error("write");
    }
    std::string ReadLine() const { return ReadLineFrom(from_); }

    static std::string ReadLineFrom(int fd) {
        std::string line;
        char c = 0;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

void WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    if (::write(fd, line.data(), line.size()) < 0) ::_exit(1);
}

// The body of a child that serves: an echoing server whose port it writes to `out`.
void ServeEcho(int, int out) {
    Echo echo;
    OV_STATUSCODE status = OV_E_FAIL;
    auto* server = new CIPCServer(kService, &echo, status, 0);
    echo.server = server;
    server->Start({{kUser, true}}, 0);
    WriteLine(out, std::to_string(server->BoundPort()));
    for (;;) ::pause();
}

}  // namespace

TEST(IpcEndToEnd, ResponsesAreMatchedAcrossProcesses) {
    Child child(ServeEcho);
    const int port = std::atoi(child.ReadLine().c_str());
    ASSERT_GT(port, 0);
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(kService, -1, 0, static_cast<unsigned short>(port)), OV_S_OK);
    ASSERT_TRUE(events.Next(Event::State));
    for (unsigned int id = 100; id < 120; ++id) {
        IPC_MESSAGE rsp;
        ASSERT_EQ(client.SendRequestAndWait(
                      MakeMessage(IPC_MSG_REQUEST, id, {static_cast<std::uint8_t>(id)}), rsp, 3),
                  OV_S_OK);
        EXPECT_EQ(rsp.messageId, id);
        EXPECT_EQ(rsp.payload[0], static_cast<std::uint8_t>(id));
    }
}

TEST(IpcEndToEnd, ClientHeartbeatDetectsAServerThatFallsSilent) {
    Child child(ServeEcho);
    const int port = std::atoi(child.ReadLine().c_str());
    ASSERT_GT(port, 0);
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(kService, -1, 1, static_cast<unsigned short>(port)), OV_S_OK);
    ASSERT_TRUE(events.Next(Event::State));
    // Alive: a probe is answered and the link holds past a few periods.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    ::kill(child.pid(), SIGSTOP);
    auto e = events.Next(Event::State, 4000ms);
    ::kill(child.pid(), SIGCONT);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    bool connected = true;
    client.IsConnected(connected);
    EXPECT_FALSE(connected);
}

TEST(IpcEndToEnd, ServerKeepaliveRemovesAClientThatFallsSilent) {
    Child child([](int in, int out) {
        const auto port = static_cast<unsigned short>(std::atoi(Child::ReadLineFrom(in).c_str()));
        Recorder childEvents;
        OV_STATUSCODE s = OV_E_FAIL;
        auto* client = new CIPCClient(kUser, &childEvents, s, 65535);
        client->ConnectAsync(kService, -1, 0, port);
        auto e = childEvents.Next(Event::State);
        WriteLine(out, e && e->state == IPC_CONNECTED ? "connected" : "failed");
        for (;;) ::pause();
    });
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start({{kUser, true}}, 1), OV_S_OK);
    child.Send(std::to_string(server.BoundPort()));
    ASSERT_EQ(child.ReadLine(), "connected");
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->state, IPC_CONNECTED);
    // The client answers the probes while it runs.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    ::kill(child.pid(), SIGSTOP);
    e = events.Next(Event::State, 5000ms);
    ::kill(child.pid(), SIGCONT);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
}
