// `ovrt ping` as a separate process against a server in this one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ipc/ipc_test_util.h"
#include "support/tool_process.h"

using namespace ipctest;

namespace {

// `ovrt ping ARGS` run to its end.
ovtest::Outcome Ping(std::vector<std::string> args) {
    args.insert(args.begin(), "ping");
    return ovtest::RunTool(std::move(args));
}

}  // namespace

TEST(IpcPingTool, ReportsConnectedRefusedAndNoAnswer) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(static_cast<IPC_IDENTITY>(62), &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{static_cast<IPC_IDENTITY>(3)}, 0), OV_S_OK);
    const std::string port = std::to_string(server.BoundPort());

    ovtest::Outcome r = Ping({"62", "--port", port, "--json"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_NE(r.out.find("\"result\":\"connected\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"roundTripMs\""), std::string::npos) << r.out;
    // The tool ended its link with a reset before it exited.
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_CONNECTED);
    e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);

    r = Ping({"62", "--port", port, "--as", "5"});  // identity 5 is not allowed
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "refused by identity 62 at 127.0.0.1:" + port + "\n");

    RawPeer silent;
    r = Ping({"62", "--port", std::to_string(silent.port()), "--timeout", "1"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("no answer"), std::string::npos) << r.out;
    EXPECT_TRUE(silent.Recv(100ms));  // it did send its identification

    EXPECT_EQ(Ping({"9"}).exit, 2);
    EXPECT_EQ(Ping({"abc"}).exit, 2);
    EXPECT_EQ(Ping({"62", "--port", "70000"}).exit, 2);
}
