// The runtime client against the runtime service, both through the public headers in this
// process; the directory messages and the context provider base as values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/runtime.h"
#include "ovruntime/runtime_service.h"

namespace {

using namespace OVRuntime;

CONTEXT_PROVIDER_TYPE Type(std::uint32_t v) {
    return static_cast<CONTEXT_PROVIDER_TYPE>(v);
}

template <class Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(PublicRuntime, ClientRegistersAndFindsThroughTheService) {
    std::mutex m;
    std::vector<std::string> lines;
    OV_STATUSCODE status = OV_E_FAIL;
    CRuntimeService service(0, status, 0, [&](const std::string& line) {
        const std::lock_guard<std::mutex> lock(m);
        lines.push_back(line);
    });
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_NE(service.GetPort(), 0);
#ifdef _WIN32
    ::_putenv_s("OVRUNTIME_SERVICE_PORT", std::to_string(service.GetPort()).c_str());
#else
    ::setenv("OVRUNTIME_SERVICE_PORT", std::to_string(service.GetPort()).c_str(), 1);
#endif

    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    EXPECT_EQ(&rt, &OrvantaRuntime::GetInstance()) << "one instance";
    ASSERT_TRUE(WaitUntil([&] { return rt.IsStarted(); }));
    EXPECT_FALSE(rt.IsStopped());
    EXPECT_EQ(service.ConnectedClients(), 1U);

    Endpoint found(1);
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_S_OK);
    EXPECT_FALSE(found.isValid()) << "nothing registered yet";
    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(40000)), OV_S_OK);
    EXPECT_EQ(rt.RegisterContextProvider(Type(7), Endpoint(70000)), OV_S_OK) << "any number";
    EXPECT_EQ(rt.FindContextProvider(Type(5), found), OV_S_OK);
    EXPECT_EQ(found.port, 40000U);
    const std::map<std::uint32_t, std::uint32_t> expected{{5, 40000}, {7, 70000}};
    EXPECT_EQ(service.Directory(), expected);
    {
        const std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(lines.empty()) << "the service told its sink";
    }

    EXPECT_EQ(rt.Stop(), OV_S_OK);
    EXPECT_TRUE(WaitUntil([&] { return rt.IsStopped(); }));
    EXPECT_EQ(rt.RegisterContextProvider(Type(5), Endpoint(1)), OV_E_INVALID_STATE);
    EXPECT_EQ(service.Stop(), OV_S_OK);
    EXPECT_TRUE(service.Directory().empty());
}

TEST(PublicRuntime, ServiceOnATakenPort) {
    OV_STATUSCODE status = OV_E_FAIL;
    CRuntimeService first(0, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    CRuntimeService second(first.GetPort(), status, 0);
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
}

TEST(PublicRuntime, DirectoryMessagesRoundTripAndRefuseShortOnes) {
    OV_STATUSCODE status = OV_E_FAIL;
    const auto reg =
        RuntimeRegisterContextProviderReqMsg(Type(9), Endpoint(0x01020304)).GetIPCMessage();
    ASSERT_EQ(reg->payloadLen, 8U);
    EXPECT_EQ(reg->type, IPC_MSG_REQUEST);
    EXPECT_EQ(reg->messageId, kRegisterContextProviderMsgId);
    EXPECT_EQ(reg->payload[4], 0x04) << "little-endian";
    const RuntimeRegisterContextProviderReqMsg back(*reg, status);
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_EQ(back.GetProviderType(), Type(9));
    EXPECT_EQ(back.GetEndpoint().port, 0x01020304U);

    const auto rsp = RuntimeRegisterContextProviderRspMsg(OV_E_NOT_FOUND).GetIPCMessage();
    EXPECT_EQ(RuntimeRegisterContextProviderRspMsg(*rsp, status).getStatus(), OV_E_NOT_FOUND);
    const auto find = FindContextProviderReqMsg(Type(3)).GetIPCMessage();
    EXPECT_EQ(FindContextProviderReqMsg(*find, status).getProviderType(), Type(3));
    const auto found = FindContextProviderRspMsg(Endpoint(77)).GetIPCMessage();
    EXPECT_EQ(FindContextProviderRspMsg(*found, status).getEndpoint().port, 77U);

    // A short payload, another identifier, or a request where a response belongs.
    found->payloadLen = 3;
    FindContextProviderRspMsg shortOne(*found, status);
    EXPECT_EQ(status, OV_E_INVALID_PARAMETER);
    EXPECT_FALSE(shortOne.getEndpoint().isValid());
    reg->messageId = kFindContextProviderMsgId;
    EXPECT_EQ(RuntimeRegisterContextProviderReqMsg(*reg, status).GetProviderType(), Type(1));
    EXPECT_EQ(status, OV_E_INVALID_PARAMETER);
    rsp->type = IPC_MSG_REQUEST;
    RuntimeRegisterContextProviderRspMsg asRequest(*rsp, status);
    EXPECT_EQ(status, OV_E_INVALID_PARAMETER);
}

TEST(PublicRuntime, ContextProviderBaseKeepsItsCallback) {
    struct Callback : ContextProvider::IContextProviderCallback {};
    OV_STATUSCODE status = OV_E_FAIL;
    ContextProvider provider(Endpoint(4242), status);
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_EQ(provider.GetEndpoint().port, 4242U);
    EXPECT_EQ(provider.StartContext(nullptr), OV_E_INVALID_PARAMETER);
    Callback cb;
    EXPECT_EQ(provider.StartContext(&cb), OV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(provider.GetCallback(), &cb);
    EXPECT_EQ(provider.StopContext(), OV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(provider.GetCallback(), nullptr);
}

}  // namespace
