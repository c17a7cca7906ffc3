// The runtime client against the real runtime service in this process, and against a service
// played byte by byte for what the real one never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/runtime.h"
#include "ovruntime/runtime_service.h"
#include "runtime_test_util.h"

namespace {

using namespace rttest;
using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

CONTEXT_PROVIDER_TYPE Type(std::uint32_t v) {
    return static_cast<CONTEXT_PROVIDER_TYPE>(v);
}

OrvantaRuntime& Runtime() {
    return OrvantaRuntime::GetInstance();
}

// Every test leaves the singleton stopped, so tests run one after another in one process too.
class RuntimeClient : public ::testing::Test {
protected:
    void SetUp() override { Logs().Mark(); }
    void TearDown() override {
        OrvantaRuntime& rt = Runtime();
        if (!rt.IsStopped()) rt.Stop();
    }
    static bool Started() {
        return WaitUntil([] { return OrvantaRuntime::GetInstance().IsStarted(); });
    }
    // Starts the client against `fake`, which accepts it.
    static void StartWith(FakeService& fake) {
        Runtime();
        ASSERT_TRUE(fake.Accept());
        ASSERT_TRUE(Started());
    }
    static bool Stopped(OrvantaRuntime& rt) {
        return WaitUntil([&] { return rt.IsStopped(); });
    }

    // No service port unless a test names one; removed again after TearDown.
    ovtest::ScopedEnv servicePort{"OVRUNTIME_SERVICE_PORT", std::nullopt};
};

TEST_F(RuntimeClient, RegistersAndFindsThroughTheRealService) {
    OV_STATUSCODE status = OV_E_FAIL;
    OVRuntime::CRuntimeService service(0, status);
    ASSERT_EQ(status, OV_S_OK);
    servicePort.Set(std::to_string(service.GetPort()));

    ASSERT_TRUE(Started());
    OrvantaRuntime& rt = Runtime();
    Endpoint found(1);
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_S_OK);
    EXPECT_FALSE(found.isValid()) << "nothing registered yet";

    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(30500)), OV_S_OK);
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_S_OK);
    EXPECT_EQ(found.port, 30500U);

    // A re-registration replaces the port; other types are untouched.
    EXPECT_EQ(rt.RegisterContextProvider(Type(6), Endpoint(0)), OV_S_OK);
    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(40000)), OV_S_OK);
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_S_OK);
    EXPECT_EQ(found.port, 40000U);
    EXPECT_EQ(rt.FindContextProvider(Type(6), found), OV_S_OK);
    EXPECT_EQ(found.port, 0U);

    // The service refuses an endpoint without a port, and the client hands its status back.
    EXPECT_EQ(rt.RegisterContextProvider(Type(7), Endpoint()), OV_E_INVALID_PARAMETER);
    auto line =
        Logs().WaitFor("Registation of ContextProvider with Runtime service failed. Status: -9994");
    ASSERT_TRUE(line) << Logs().Dump();
    EXPECT_EQ(line->function(), "OVRuntime::OrvantaRuntime::RegisterContextProvider");
    EXPECT_EQ(line->priority(), 3);
    EXPECT_EQ(service.Directory().count(7), 0U);

    EXPECT_EQ(rt.Stop(), OV_S_OK);
    EXPECT_TRUE(rt.IsStopped());
    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(1)), OV_E_INVALID_STATE);
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_E_INVALID_STATE);
    EXPECT_EQ(found.port, 0U) << "unchanged by a refused find";
    EXPECT_EQ(rt.Stop(), OV_E_INVALID_STATE);
    EXPECT_TRUE(Logs().WaitFor("Already stopped or stop in progress."));
    // The service saw the client's reset.
    EXPECT_TRUE(WaitUntil([&] { return service.ConnectedClients() == 0; }));
}

TEST_F(RuntimeClient, StartIsPendingUntilTheServiceConfirms) {
    FakeService fake;
    OrvantaRuntime& rt = Runtime();
    EXPECT_EQ(&OrvantaRuntime::GetInstance(), &rt);
    EXPECT_EQ(Logs().Count("Starting OV Runtime Client..."), 1U) << "the second did not start";
    EXPECT_TRUE(Logs().WaitFor("Starting OV Runtime Client..."));
    auto started = Logs().WaitFor("Started OV Runtime Client. Waiting for successful connection");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->function(), "OVRuntime::OrvantaRuntime::Start");

    // The identification request the service receives.
    auto ident = fake.AwaitIdentification();
    ASSERT_TRUE(ident);
    EXPECT_EQ(ident->payload.size(), 12U);
    EXPECT_EQ(GetU32(ident->payload, 4), 3U) << "identity of the runtime client";
    EXPECT_EQ(GetU32(ident->payload, 8), 0xFFFFFFFFU) << "subscribes to everything";

    EXPECT_FALSE(rt.IsStarted());
    EXPECT_FALSE(rt.IsStopped());
    EXPECT_EQ(rt.Start(), OV_E_ALREADY_STARTED);
    auto again = Logs().WaitFor("RuntimeClient already started.");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->priority(), 3);
    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(1)), OV_E_INVALID_STATE);
    EXPECT_FALSE(fake.sock.ReceiveType(kReq, 100ms)) << "nothing is sent while Starting";
    // A second GetInstance while Starting did not start again: still one identification.
    EXPECT_FALSE(fake.sock.ReceiveType(kIdentReq, 100ms));

    // A state change of some other identity changes nothing.
    auto& callback = static_cast<IIPCCallback&>(rt);
    callback.OnPeerStateChanged(static_cast<IPC_IDENTITY>(1), 0, IPC_CONNECTED);
    EXPECT_FALSE(rt.IsStarted());

    fake.AnswerIdentification(*ident);
    ASSERT_TRUE(Started());
    EXPECT_TRUE(Logs().WaitFor("Successfully connected to Orvanta Runtime sevice."));
    auto ack = fake.sock.ReceiveType(kAck);
    ASSERT_TRUE(ack) << "the client acknowledges the acceptance";
    EXPECT_EQ(ack->peerId, FakeService::kPeerId);

    callback.OnPeerStateChanged(static_cast<IPC_IDENTITY>(1), 0, IPC_DISCONNECTED);
    EXPECT_TRUE(rt.IsStarted());
}

// Callers that find the client stopped at the same moment start it once: one link, whose
// identification every one of them then waits for. Two links would each identify themselves,
// the later taking the earlier's place after it may have been confirmed.
TEST_F(RuntimeClient, CallersStartingAtOnceMakeOneLink) {
    constexpr int kCallers = 8;
    for (int round = 0; round < 5; ++round) {
        FakeService fake;
        std::atomic<int> ready{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kCallers) std::this_thread::yield();
                OrvantaRuntime::GetInstance();
            });
        }
        for (std::thread& t : callers) t.join();
        // The client repeats its identification until answered: count the sockets it came from.
        std::vector<UdpEndpoint> links;
        while (auto ident = fake.sock.ReceiveType(kIdentReq, 300ms)) {
            if (std::find(links.begin(), links.end(), ident->from) == links.end())
                links.push_back(ident->from);
        }
        EXPECT_EQ(links.size(), 1U) << "round " << round;
        OrvantaRuntime& rt = Runtime();
        rt.Stop();
        ASSERT_TRUE(Stopped(rt));
    }
}

TEST_F(RuntimeClient, ReturnsTheServicesRefusalAndLogsIt) {
    FakeService fake;
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));

    std::thread service([&] {
        auto req = fake.AwaitRequest();
        if (!req) return;
        fake.Respond(req->msgId, U32(static_cast<std::uint32_t>(OV_E_ALREADY_STARTED)));
    });
    EXPECT_EQ(Runtime().RegisterContextProvider(Type(5), Endpoint(30500)), OV_E_ALREADY_STARTED);
    service.join();
    auto line =
        Logs().WaitFor("Registation of ContextProvider with Runtime service failed. Status: -9993");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->priority(), 3);
}

TEST_F(RuntimeClient, RequestsCarryTheirWireBytes) {
    FakeService fake;
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));

    std::optional<Datagram> reg, find;
    std::thread service([&] {
        reg = fake.AwaitRequest();
        if (reg) fake.Respond(reg->msgId, U32(0));
        find = fake.AwaitRequest();
        if (find) fake.Respond(find->msgId, U32(40000));
    });
    EXPECT_EQ(Runtime().RegisterContextProvider(Type(5), Endpoint(30500)), OV_S_OK);
    Endpoint found;
    EXPECT_EQ(Runtime().FindContextProvider(Type(9), found), OV_S_OK);
    service.join();
    EXPECT_EQ(found.port, 40000U);
    ASSERT_TRUE(reg && find);
    EXPECT_EQ(reg->msgId, 1000U);
    EXPECT_EQ(reg->peerId, FakeService::kPeerId);
    EXPECT_EQ(reg->payload, (Bytes{0x05, 0, 0, 0, 0x24, 0x77, 0, 0}));
    EXPECT_EQ(find->msgId, 1002U);
    EXPECT_EQ(find->payload, (Bytes{9, 0, 0, 0}));
}

TEST_F(RuntimeClient, MalformedResponsesAreInvalidParameters) {
    FakeService fake;
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));

    std::thread service([&] {
        // Too short for a register response; a find response sent as a request.
        if (auto req = fake.AwaitRequest()) fake.Respond(req->msgId, Bytes{1, 2});
        if (auto req = fake.AwaitRequest()) fake.Respond(req->msgId, Bytes{1, 2, 3});
    });
    EXPECT_EQ(Runtime().RegisterContextProvider(Type(5), Endpoint(1)), OV_E_INVALID_PARAMETER);
    auto reg = Logs().WaitFor(
        "Invalid response from Runtime service for registration request. Status: -9994");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->priority(), 3);
    Endpoint found(123);
    EXPECT_EQ(Runtime().FindContextProvider(Type(5), found), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(found.port, 123U) << "unchanged";
    EXPECT_TRUE(Logs().WaitFor(
        "Invalid response from Runtime service for FindContexProvider request. Status: -9994"));
    service.join();
}

TEST_F(RuntimeClient, NoResponseTimesOutAfterFiveSeconds) {
    FakeService fake;
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));

    std::thread service([&] { fake.AwaitRequest(); });  // acknowledged, never answered
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Runtime().RegisterContextProvider(Type(5), Endpoint(1)), OV_E_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - begin;
    service.join();
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 8s);
    auto line = Logs().WaitFor("Failed to send registration msg to Runtime service. Status: -9982");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->function(), "OVRuntime::OrvantaRuntime::RegisterContextProvider");
    EXPECT_TRUE(Runtime().IsStarted()) << "a lost answer does not end the link";
}

// The service resets a started client: the client stops on the IPC receiver thread (which
// must neither join itself nor deadlock), ignores what the old link says afterwards, and the
// next GetInstance starts a new link.
TEST_F(RuntimeClient, ResetFromTheServiceStopsAndTheNextGetInstanceRestarts) {
    FakeService fake;
    OrvantaRuntime& rt = Runtime();
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));
    const UdpEndpoint firstClient = fake.client;

    fake.Reset();
    ASSERT_TRUE(Stopped(rt));
    EXPECT_TRUE(Logs().WaitFor("Stopping OV Runtime Client..."));
    EXPECT_TRUE(Logs().WaitFor("Stopped OV Runtime Client."));
    auto failed = Logs().WaitFor("Failed to connect to Orvanta Runtime service.");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->function(), "OVRuntime::OrvantaRuntime::OnPeerStateChanged");
    auto answer = fake.sock.ReceiveType(kRst);
    ASSERT_TRUE(answer) << "the client answers the reset with its own";
    EXPECT_EQ(answer->peerId, FakeService::kPeerId);
    // The stopped IPC client is destroyed soon, on another thread: its port comes free.
    EXPECT_TRUE(WaitUntil([&] { return RawPeer(ovtest::kLoopback, firstClient.port).ok(); }));

    // The next GetInstance makes a new link.
    OrvantaRuntime& again = OrvantaRuntime::GetInstance();
    EXPECT_EQ(&again, &rt);
    auto ident = fake.AwaitIdentification();
    ASSERT_TRUE(ident);
    EXPECT_NE(fake.client.port, firstClient.port) << "a new IPC client";
    // A datagram from the service's port to where the old link was reaches no one now, and
    // the new link is untouched.
    Datagram rst;
    rst.msgType = kRst;
    fake.sock.SendTo(rst, firstClient);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(rt.IsStopped());
    fake.AnswerIdentification(*ident);
    ASSERT_TRUE(Started());
}

// The link goes away under a waiting call: the call ends at once with a failure, the old IPC
// client is released, and the next start makes a link of its own.
TEST_F(RuntimeClient, ResetWhileARequestWaitsEndsItAtOnce) {
    FakeService fake;
    OrvantaRuntime& rt = Runtime();
    ASSERT_NO_FATAL_FAILURE(StartWith(fake));
    const UdpEndpoint oldClient = fake.client;

    OV_STATUSCODE waited = OV_E_FAIL;
    std::chrono::steady_clock::duration took{};
    std::thread module([&] {
        const auto before = std::chrono::steady_clock::now();
        waited = rt.RegisterContextProvider(Type(5), Endpoint(1));
        took = std::chrono::steady_clock::now() - before;
    });
    ASSERT_TRUE(fake.AwaitRequest());
    fake.Reset();
    ASSERT_TRUE(Stopped(rt));
    module.join();
    EXPECT_EQ(waited, OV_E_INVALID_STATE);
    EXPECT_LT(took, 3s);  // not the 5 s time-out
    EXPECT_TRUE(
        Logs().WaitFor("Failed to send registration msg to Runtime service. Status: -9987"));
    EXPECT_TRUE(WaitUntil([&] { return RawPeer(ovtest::kLoopback, oldClient.port).ok(); }));

    OrvantaRuntime::GetInstance();
    ASSERT_TRUE(fake.Accept());
    EXPECT_TRUE(Started());
}

TEST_F(RuntimeClient, RefusedIdentificationStopsTheClient) {
    FakeService fake;
    OrvantaRuntime& rt = Runtime();
    auto ident = fake.AwaitIdentification();
    ASSERT_TRUE(ident);
    fake.AnswerIdentification(*ident, false);
    ASSERT_TRUE(Stopped(rt));
    EXPECT_TRUE(Logs().WaitFor("Failed to connect to Orvanta Runtime service."));
}

// A host that never stops the client: the static instance's destructor releases the IPC
// client at exit (under the sanitizers, without a leak or a use after free).
TEST_F(RuntimeClient, ClientLeftRunningIsReleasedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static OV_STATUSCODE status = OV_E_FAIL;
            static OVRuntime::CRuntimeService service(0, status, 0);
            const ovtest::ScopedEnv port("OVRUNTIME_SERVICE_PORT",
                                         std::to_string(service.GetPort()));
            const bool started = Started();
            std::exit(started && status == OV_S_OK ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(ContextProvider, ResultsOfTheBase) {
    struct Callback : OVRuntime::ContextProvider::IContextProviderCallback {};
    OV_STATUSCODE status = OV_E_FAIL;
    OVRuntime::ContextProvider provider(Endpoint(30502), status);
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_EQ(provider.GetEndpoint().port, 30502U);

    EXPECT_EQ(provider.StartContext(nullptr), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(provider.GetCallback(), nullptr);
    Callback callback;
    EXPECT_EQ(provider.StartContext(&callback), OV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(provider.GetCallback(), &callback);
    OVRuntime::ContextProvider copy(provider);
    EXPECT_EQ(copy.GetCallback(), &callback);
    EXPECT_EQ(provider.StopContext(), OV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(provider.GetCallback(), nullptr);
}

}  // namespace
