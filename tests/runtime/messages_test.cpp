// Wire bytes and acceptance rules of the directory messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc/ipc_message.h"
#include "ovruntime/runtime_messages.h"

namespace {

using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::FindContextProviderReqMsg;
using OVRuntime::FindContextProviderRspMsg;
using OVRuntime::RuntimeRegisterContextProviderReqMsg;
using OVRuntime::RuntimeRegisterContextProviderRspMsg;

// Checks the register and find messages in both directions: objects built from values are turned
// into an IPC_MESSAGE and compared byte by byte, and received messages are handed to the parsing
// constructors, which report through a status argument. Register messages have identifier 1000 and
// find messages 1002; a request and its response share the identifier and differ in type. After a
// rejected parse the getters return fixed defaults, so the tests check the values as well as the
// status. The last cases cover round trips, a length without bytes, and which ports count as
// valid.
CONTEXT_PROVIDER_TYPE Type(std::uint32_t v) {
    return static_cast<CONTEXT_PROVIDER_TYPE>(v);
}

// Copies payloadLen bytes, so a comparison covers length and content. The payload must really hold
// that many; a message that only claims a length must not be passed here.
std::vector<unsigned char> Bytes(const IPC_MESSAGE& m) {
    return std::vector<unsigned char>(m.payload, m.payload + m.payloadLen);
}

using ipctest::MakeMessage;  // a received message with its own copy of the bytes

TEST(RuntimeMessages, SerialiseToTheWireLayout) {
    struct Case {
        const char* name;
        // Shared ownership keeps the message alive after the temporary object that built it is
        // destroyed at the end of its row.
        std::shared_ptr<IPC_MESSAGE> message;
        IPC_MESSAGE_TYPE type;
        unsigned int id;
        std::vector<unsigned char> payload;
    };
    // The expected bytes are written out rather than computed, so a change of layout or byte order
    // shows. Every field is 32 bits, low byte first: port 30500 is 0x7724 and becomes 24 77 00 00,
    // and 40000 is 0x9C40 and becomes 40 9C 00 00. A default Endpoint goes out as four FF bytes.
    const Case cases[] = {
        {"register request",
         RuntimeRegisterContextProviderReqMsg(Type(5), Endpoint(30500)).GetIPCMessage(),
         IPC_MSG_REQUEST,
         1000,
         {0x05, 0x00, 0x00, 0x00, 0x24, 0x77, 0x00, 0x00}},
        {"register request, high values",
         RuntimeRegisterContextProviderReqMsg(Type(0xA1B2C3D4), Endpoint()).GetIPCMessage(),
         IPC_MSG_REQUEST,
         1000,
         {0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"register response",
         RuntimeRegisterContextProviderRspMsg(OV_E_ALREADY_STARTED).GetIPCMessage(),
         IPC_MSG_RESPONSE,
         1000,
         {0xF7, 0xD8, 0xFF, 0xFF}},  // -9993
        {"find request",
         FindContextProviderReqMsg(Type(7)).GetIPCMessage(),
         IPC_MSG_REQUEST,
         1002,
         {0x07, 0x00, 0x00, 0x00}},
        {"find response",
         FindContextProviderRspMsg(Endpoint(40000)).GetIPCMessage(),
         IPC_MSG_RESPONSE,
         1002,
         {0x40, 0x9C, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message->type, c.type);
        EXPECT_EQ(c.message->messageId, c.id);
        EXPECT_EQ(c.message->notifyMask, 0U);
        EXPECT_EQ(Bytes(*c.message), c.payload);
    }
}

// Each row: a received message and what each constructor makes of it.
TEST(RuntimeMessages, AcceptanceRulesOfReceivedMessages) {
    // `eight` is a register request for type 5 at port 30500, `four` is the status -9993, and
    // `nine` is `eight` with one extra byte at the end.
    const std::vector<unsigned char> eight = {5, 0, 0, 0, 0x24, 0x77, 0, 0};
    const std::vector<unsigned char> four = {0xF7, 0xD8, 0xFF, 0xFF};
    const std::vector<unsigned char> nine = {5, 0, 0, 0, 0x24, 0x77, 0, 0, 0xEE};
    struct Case {
        const char* name;
        IPC_MESSAGE_TYPE type;
        unsigned int id;
        std::vector<unsigned char> payload;
        // The status expected from each of the four constructors when given the same message, in
        // the order the loop calls them.
        OV_STATUSCODE registerReq, registerRsp, findReq, findRsp;
    };
    const OV_STATUSCODE ok = OV_S_OK, bad = OV_E_INVALID_PARAMETER;
    // The rows pin these rules: both request constructors check the identifier and a minimum
    // length but not the type, so even a notification passes as a register request. Both response
    // constructors also demand IPC_MSG_RESPONSE. The minimum is 8 bytes for a register request and
    // 4 for the others; longer payloads are accepted and the rest ignored. Identifier 1001 belongs
    // to none of them.
    const Case cases[] = {
        {"1000 request, 8 bytes", IPC_MSG_REQUEST, 1000, eight, ok, bad, bad, bad},
        {"1000 response, 8 bytes", IPC_MSG_RESPONSE, 1000, eight, ok, ok, bad, bad},
        {"1000 response, 9 bytes", IPC_MSG_RESPONSE, 1000, nine, ok, ok, bad, bad},
        {"1000 response, 4 bytes", IPC_MSG_RESPONSE, 1000, four, bad, ok, bad, bad},
        {"1000 request, 4 bytes", IPC_MSG_REQUEST, 1000, four, bad, bad, bad, bad},
        {"1000 notification, 8 bytes", IPC_MSG_NOTIFICATION, 1000, eight, ok, bad, bad, bad},
        {"1000 response, 3 bytes", IPC_MSG_RESPONSE, 1000, {1, 2, 3}, bad, bad, bad, bad},
        {"1000 response, empty", IPC_MSG_RESPONSE, 1000, {}, bad, bad, bad, bad},
        {"1002 request, 4 bytes", IPC_MSG_REQUEST, 1002, four, bad, bad, ok, bad},
        {"1002 response, 4 bytes", IPC_MSG_RESPONSE, 1002, four, bad, bad, ok, ok},
        {"1002 response, 8 bytes", IPC_MSG_RESPONSE, 1002, eight, bad, bad, ok, ok},
        {"1002 invalid type, 4 bytes", IPC_MSG_INVALID, 1002, four, bad, bad, ok, bad},
        {"1002 response, 3 bytes", IPC_MSG_RESPONSE, 1002, {1, 2, 3}, bad, bad, bad, bad},
        {"1001 response, 8 bytes", IPC_MSG_RESPONSE, 1001, eight, bad, bad, bad, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IPC_MESSAGE m = MakeMessage(c.type, c.id, c.payload);
        // Set again before each constructor to a value that is neither `ok` nor `bad`, so one that
        // leaves the status untouched fails the case.
        OV_STATUSCODE s = OV_E_FAIL;

        const RuntimeRegisterContextProviderReqMsg regReq(m, s);
        EXPECT_EQ(s, c.registerReq);
        // A rejected request reports type 1 and an invalid port, even when the payload began with
        // usable bytes.
        EXPECT_EQ(regReq.GetProviderType(), s == ok ? Type(5) : Type(1));
        EXPECT_EQ(regReq.GetEndpoint().port, s == ok ? 30500U : Endpoint::INVALID_PORT);

        s = OV_E_FAIL;
        const RuntimeRegisterContextProviderRspMsg regRsp(m, s);
        EXPECT_EQ(s, c.registerRsp);
        if (s == ok) {
            // The status is the first four bytes, low byte first. `four` gives -9993, while
            // `eight` and `nine` give 5, because a response parser reads the leading type field as
            // its status.
            EXPECT_EQ(regRsp.getStatus(),
                      static_cast<OV_STATUSCODE>(c.payload[0] | (c.payload[1] << 8) |
                                                 (c.payload[2] << 16) | (c.payload[3] << 24)));
        } else {
            // The object's own status differs from the OV_E_INVALID_PARAMETER that the constructor
            // reports, so a caller has to check the argument first.
            EXPECT_EQ(regRsp.getStatus(), OV_E_INVALID_STATE);
        }

        s = OV_E_FAIL;
        const FindContextProviderReqMsg findReq(m, s);
        EXPECT_EQ(s, c.findReq);
        if (s != ok) {
            EXPECT_EQ(findReq.getProviderType(), Type(1));
        }

        s = OV_E_FAIL;
        const FindContextProviderRspMsg findRsp(m, s);
        EXPECT_EQ(s, c.findRsp);
        if (s != ok) {
            EXPECT_FALSE(findRsp.getEndpoint().isValid());
        }
    }
}

TEST(RuntimeMessages, ValuesSurviveTheRoundTrip) {
    OV_STATUSCODE s = OV_E_FAIL;
    // The temporary message lives until the end of this declaration, long enough to be parsed. Two
    // statuses are involved: `s` tells whether parsing worked, and getStatus returns the refusal
    // that was carried, so a refused registration still parses with OV_S_OK.
    const RuntimeRegisterContextProviderRspMsg refused(
        *RuntimeRegisterContextProviderRspMsg(OV_E_ALREADY_STARTED).GetIPCMessage(), s);
    EXPECT_EQ(s, OV_S_OK);
    EXPECT_EQ(refused.getStatus(), OV_E_ALREADY_STARTED);

    // Port 0 is a port: only INVALID_PORT is invalid.
    const FindContextProviderRspMsg zero(*FindContextProviderRspMsg(Endpoint(0)).GetIPCMessage(),
                                         s);
    EXPECT_EQ(s, OV_S_OK);
    EXPECT_TRUE(zero.getEndpoint().isValid());
    EXPECT_EQ(zero.getEndpoint().port, 0U);

    // All bits set is an ordinary provider type, although the same value in a port means invalid.
    const FindContextProviderReqMsg find(
        *FindContextProviderReqMsg(Type(0xFFFFFFFF)).GetIPCMessage(), s);
    EXPECT_EQ(s, OV_S_OK);
    EXPECT_EQ(find.getProviderType(), Type(0xFFFFFFFF));
}

TEST(RuntimeMessages, LengthWithoutPayloadIsRejectedNotRead) {
    IPC_MESSAGE m;
    // Type and identifier suit both register constructors and 8 bytes would be enough for either,
    // so only the absent payload can cause the rejection.
    m.type = IPC_MSG_RESPONSE;
    m.messageId = 1000;
    m.payloadLen = 8;  // claims bytes it does not carry
    // Starts as success, so the constructor has to overwrite it to pass.
    OV_STATUSCODE s = OV_S_OK;
    const RuntimeRegisterContextProviderReqMsg req(m, s);
    EXPECT_EQ(s, OV_E_INVALID_PARAMETER);
    s = OV_S_OK;
    const RuntimeRegisterContextProviderRspMsg rsp(m, s);
    EXPECT_EQ(s, OV_E_INVALID_PARAMETER);
}

TEST(RuntimeMessages, EndpointValidity) {
    EXPECT_FALSE(Endpoint().isValid());
    EXPECT_EQ(Endpoint().port, 0xFFFFFFFFU);
    EXPECT_TRUE(Endpoint(0).isValid());
    // Validity is only a comparison with INVALID_PORT, not a 16-bit range check, so code that
    // needs a real port must check the range itself.
    EXPECT_TRUE(Endpoint(70000).isValid());
    EXPECT_FALSE(Endpoint(Endpoint::INVALID_PORT).isValid());
    Endpoint e;
    e = Endpoint(12);
    EXPECT_EQ(e.port, 12U);
}

}  // namespace
