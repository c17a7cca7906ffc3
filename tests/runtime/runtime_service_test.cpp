// The runtime service with several real IPC clients of identity 3, and the requests that the
// runtime client never sends.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "ovruntime/runtime_service.h"
#include "runtime_test_util.h"
#include "support/event_queue.h"

namespace {

using namespace rttest;
using OVRuntime::CRuntimeService;
using OVRuntime::Endpoint;

struct Client {
    StateLink link;
    std::unique_ptr<CIPCClient> ipc;
};

// Returns null if creation, the connect call or the wait for the connection fails. The Client
// lives on the heap so that the address of its link stays the same when the owning pointer is
// moved.
std::unique_ptr<Client> Connect(unsigned short port) {
    auto c = std::make_unique<Client>();
    OV_STATUSCODE s = OV_E_FAIL;
    c->ipc = std::make_unique<CIPCClient>(IPC_IDENTITY_RUNTIME_CLIENT, &c->link, s, 65535);
    if (s != OV_S_OK) return nullptr;
    if (c->ipc->ConnectAsync(IPC_IDENTITY_RUNTIME_SERVICE, -1, 0, port) != OV_S_OK) return nullptr;
    if (!c->link.Wait(true)) return nullptr;
    return c;
}

// A service on a port the system chooses, and a client connected to it (null when either
// failed).
struct OneClient {
    OV_STATUSCODE status = OV_E_FAIL;
    CRuntimeService service{0, status, 0};
    std::unique_ptr<Client> client = status == OV_S_OK ? Connect(service.GetPort()) : nullptr;
};

// Sends and returns the response's payload; nullopt when none came within a second.
std::optional<Bytes> Ask(Client& c, const IPC_MESSAGE& request) {
    IPC_MESSAGE response;
    // Any failure gives nullopt, not only a time-out, so an expected nullopt does not tell the two
    // apart.
    if (c.ipc->SendRequestAndWait(request, response, 1) != OV_S_OK) return std::nullopt;
    return Bytes(response.payload, response.payload + response.payloadLen);
}

// Takes `a` by value, so the caller's bytes are unchanged. A registration is built as type then
// port, four bytes each.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RuntimeService, ServesManyClientsFromOneDirectory) {
    Logs();
    // Both are declared before the service because its callback refers to them, and they must
    // still exist while the service is being destroyed.
    std::vector<std::string> events;
    std::mutex eventsMutex;
    OV_STATUSCODE status = OV_E_FAIL;
    CRuntimeService service(0, status, 0, [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(line);
    });
    ASSERT_EQ(status, OV_S_OK);
    auto a = Connect(service.GetPort());
    auto b = Connect(service.GetPort());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(service.ConnectedClients(), 2U);

    // Client a registers type 5 at 30500 and b finds it. Then b moves the type to 30600 and a sees
    // the new port, so a registration belongs to the directory and not to the client that made it.
    EXPECT_EQ(Ask(*a, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(5), U32(30500)))), U32(0));
    EXPECT_EQ(Ask(*b, MakeMessage(IPC_MSG_REQUEST, 1002, U32(5))), U32(30500));
    EXPECT_EQ(Ask(*b, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(5), U32(30600)))), U32(0));
    EXPECT_EQ(Ask(*a, MakeMessage(IPC_MSG_REQUEST, 1002, U32(5))), U32(30600));
    EXPECT_EQ(Ask(*a, MakeMessage(IPC_MSG_REQUEST, 1002, U32(8))), U32(0xFFFFFFFF));
    // A client that goes away leaves its registrations in place.
    b.reset();
    // The client's departure reaches the service asynchronously, so the count is polled until it
    // falls from 2 to 1.
    EXPECT_TRUE(WaitUntil([&] { return service.ConnectedClients() == 1; }));
    EXPECT_EQ(Ask(*a, MakeMessage(IPC_MSG_REQUEST, 1002, U32(5))), U32(30600));
    EXPECT_EQ(service.Directory(), (std::map<std::uint32_t, std::uint32_t>{{5, 30600}}));

    // The service is still running and may add lines, so the list is read under its mutex. Being
    // declared last, the lock is released before the service is destroyed.
    std::lock_guard<std::mutex> lock(eventsMutex);
    EXPECT_NE(
        std::find(events.begin(), events.end(), "register type 5 -> port 30600 (replaces 30500)"),
        events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "find type 8 -> none"), events.end());
}

// One client must not grow the directory without end: past its limit a new type is refused
// with a status and a log line, and the types held may still move.
TEST(RuntimeService, DirectoryIsBoundedNewTypesBeyondAreRefused) {
    Logs();
    OneClient served;
    ASSERT_TRUE(served.client);
    Client& a = *served.client;
    const auto limit = static_cast<std::uint32_t>(CRuntimeService::kMaxProviderTypes);
    for (std::uint32_t type = 0; type < limit; ++type) {
        ASSERT_EQ(Ask(a, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(type), U32(40000)))), U32(0))
            << type;
    }
    Logs().Mark();
    // The registrations' own log lines may still fill the log socket (the logger drops what
    // does not fit), so the refusal is asked again until its line is seen; it is refused alike
    // each time.
    bool logged = false;
    for (int attempt = 0; attempt < 5 && !logged; ++attempt) {
        EXPECT_EQ(Ask(a, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(limit), U32(40001)))),
                  U32(static_cast<std::uint32_t>(OV_E_OUT_OF_MEMORY)));
        logged =
            Logs()
                .WaitFor("Refused registration of provider type " + std::to_string(limit), 1000ms)
                .has_value();
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(Ask(a, MakeMessage(IPC_MSG_REQUEST, 1002, U32(limit))), U32(0xFFFFFFFF));
    EXPECT_EQ(Ask(a, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(7), U32(40002)))), U32(0));
    EXPECT_EQ(Ask(a, MakeMessage(IPC_MSG_REQUEST, 1002, U32(7))), U32(40002));
    EXPECT_EQ(served.service.Directory().size(), CRuntimeService::kMaxProviderTypes);
}

TEST(RuntimeService, AnswersMalformedRequestsAndIgnoresTheRest) {
    Logs();
    OneClient served;
    ASSERT_TRUE(served.client);
    Client& c = *served.client;

    const Bytes invalidParameter = U32(static_cast<std::uint32_t>(OV_E_INVALID_PARAMETER));
    struct Case {
        const char* name;
        IPC_MESSAGE_TYPE type;
        unsigned int id;
        Bytes payload;
        std::optional<Bytes> answer;
    };
    const Case cases[] = {
        {"register, 7 bytes", IPC_MSG_REQUEST, 1000, {5, 0, 0, 0, 1, 0, 0}, invalidParameter},
        {"register, no port", IPC_MSG_REQUEST, 1000, Concat(U32(5), U32(0xFFFFFFFF)),
         invalidParameter},
        {"register, extra bytes", IPC_MSG_REQUEST, 1000, Concat(Concat(U32(9), U32(1)), U32(7)),
         U32(0)},
        {"find, 3 bytes", IPC_MSG_REQUEST, 1002, {5, 0, 0}, U32(0xFFFFFFFF)},
        {"find, empty", IPC_MSG_REQUEST, 1002, {}, U32(0xFFFFFFFF)},
        {"unknown request", IPC_MSG_REQUEST, 1001, U32(5), std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Ask(c, MakeMessage(k.type, k.id, k.payload)), k.answer);
    }
    // The client sends a datagram of the response kind: the service does not answer it.
    EXPECT_EQ(c.ipc->SendResponse(MakeMessage(IPC_MSG_RESPONSE, 1000, Concat(U32(3), U32(3)))),
              OV_S_OK);
    EXPECT_EQ(Ask(c, MakeMessage(IPC_MSG_REQUEST, 1002, U32(3))), U32(0xFFFFFFFF));
    EXPECT_EQ(served.service.Directory(), (std::map<std::uint32_t, std::uint32_t>{{9, 1}}));
}

TEST(RuntimeService, StopResetsEveryClient) {
    Logs();
    OV_STATUSCODE status = OV_E_FAIL;
    // Held by pointer so that the service can be destroyed while both clients are still alive to
    // notice it.
    auto service = std::make_unique<CRuntimeService>(0, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    auto a = Connect(service->GetPort());
    auto b = Connect(service->GetPort());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Ask(*a, MakeMessage(IPC_MSG_REQUEST, 1000, Concat(U32(5), U32(1)))), U32(0));
    service.reset();
    // The connection was the first change, so the reset has to show up as a second.
    EXPECT_TRUE(a->link.Wait(false, 2));
    EXPECT_TRUE(b->link.Wait(false, 2));
}

TEST(RuntimeService, SecondServiceOnTheSamePortIsRefused) {
    Logs();
    OV_STATUSCODE status = OV_E_FAIL;
    CRuntimeService first(0, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    OV_STATUSCODE second = OV_E_FAIL;
    CRuntimeService other(first.GetPort(), second, 0);
    EXPECT_EQ(second, OV_E_PORT_IN_USE);
    // A service that could not bind reports port 0 and has nothing to stop, so Stop returns an
    // invalid state.
    EXPECT_EQ(other.GetPort(), 0);
    EXPECT_EQ(other.Stop(), OV_E_INVALID_STATE);
}

}  // namespace
