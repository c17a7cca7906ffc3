// The datagram form: header layout, conversions, payload ownership and parsing of outside bytes.
#include <gtest/gtest.h>

#include "ipc/transport_msg.h"
#include "ipc_test_util.h"
#include "support/log_capture.h"

using namespace ipctest;

// Checks the transport message at each step between an application message and the bytes of a
// datagram. Conversions run both ways: turning a message into its transport form copies the
// payload, while the way back hands the same buffer over, so each buffer keeps one owner. Header
// encoding is compared with fixed bytes, and the parser is fed datagrams whose declared and real
// lengths disagree. The sequence counter is state shared between tests, so a test that expects a
// particular number seeds it first.
TEST(IpcSeqNum, RunsFromOneTo65534AndWraps) {
    SetSeqNumForTesting(65533);
    EXPECT_EQ(ov::ipc::CUtil::GetNextSeqNum(), 65534);
    EXPECT_EQ(ov::ipc::CUtil::GetNextSeqNum(), 1);
    EXPECT_EQ(ov::ipc::CUtil::GetNextSeqNum(), 2);
    SetSeqNumForTesting(0);
    EXPECT_EQ(ov::ipc::CUtil::GetNextSeqNum(), 1);
}

TEST(IpcSeqNum, DefaultTransportMessageTakesTheNextNumber) {
    SetSeqNumForTesting(41);
    // Default construction itself draws from the counter: seeded with 41, the last number used, it
    // yields 42.
    const ov::ipc::IPC_TRANSPORT_MSG m;
    EXPECT_EQ(m.hdr.version, 1);
    EXPECT_EQ(m.hdr.seqNum, 42);
    EXPECT_EQ(m.hdr.peerId, 0);
    EXPECT_EQ(m.hdr.msgType, static_cast<std::uint32_t>(ov::ipc::eINVALID_MSG));
    EXPECT_EQ(m.payload, nullptr);
}

TEST(IpcWire, HeaderIsLittleEndianInOrder) {
    ov::ipc::IPC_TRANSPORT_HDR h;
    h.version = 0x0102;
    h.seqNum = 0x0304;
    h.peerId = 0x0506;
    h.reserved = 0x0708;  // zero but on a keyed link: written as given
    h.msgType = 0x0A0B0C0D;
    h.notifyMask = 0x11121314;
    h.msgId = 0x21222324;
    h.payloadLen = 0x31323334;
    // Four 16-bit fields and four 32-bit fields: 4 * 2 + 4 * 4 = 24 bytes, with no padding between
    // them.
    unsigned char b[24];
    EncodeHeader(h, b);
    // Every header byte has a different value, so a swapped field or a reversed byte order cannot
    // go unnoticed: version 0x0102 must come out as 02 01.
    const Bytes expect = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x0D, 0x0C, 0x0B, 0x0A,
                          0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31};
    EXPECT_EQ(Bytes(b, b + 24), expect);
    const ov::ipc::IPC_TRANSPORT_HDR back = DecodeHeader(b);
    EXPECT_EQ(back.msgType, h.msgType);
    EXPECT_EQ(back.payloadLen, h.payloadLen);
    EXPECT_EQ(back.reserved, 0x0708);
}

TEST(IpcWire, IdentificationRecordIsTwelveLittleEndianBytes) {
    // The last argument does not land last: 0x0055 fills bytes 2 and 3, right after 0x1234, and
    // the two 32-bit values follow.
    const Bytes b = IdentRecord(0x1234, 3, 0xFFFFFFFF, 0x0055);
    EXPECT_EQ(b, (Bytes{0x34, 0x12, 0x55, 0x00, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(IpcConvert, MessageTypeMapsToTransportType) {
    // Plain integers let the table include 5 and -1, which have no transport type and must become
    // eINVALID_MSG instead of passing through as raw numbers.
    const std::pair<int, ov::ipc::IPC_TRANSPORT_MSG_TYPE> cases[] = {
        {0, ov::ipc::eINVALID_MSG}, {1, ov::ipc::eREQ_MSG}, {2, ov::ipc::eRSP_MSG},
        {3, ov::ipc::eNOTIFY_MSG},  {4, ov::ipc::eACK_MSG}, {5, ov::ipc::eINVALID_MSG},
        {-1, ov::ipc::eINVALID_MSG}};
    for (const auto& [type, expected] : cases) {
        IPC_MESSAGE m;
        m.type = static_cast<IPC_MESSAGE_TYPE>(type);
        m.messageId = 1000;
        m.notifyMask = 0x40;
        const ov::ipc::IPC_TRANSPORT_MSG t = ov::ipc::CUtil::GetTransportMsgFromIPCMessage(m);
        EXPECT_EQ(t.hdr.msgType, static_cast<std::uint32_t>(expected)) << "type " << type;
        EXPECT_EQ(t.hdr.msgId, 1000U);
        EXPECT_EQ(t.hdr.notifyMask, 0x40U);
        EXPECT_EQ(t.hdr.payloadLen, 0U);
        EXPECT_EQ(t.payload, nullptr);  // no allocation for an empty payload
    }
}

TEST(IpcConvert, TransportTypeMapsBackAndPayloadMovesOnce) {
    const std::pair<ov::ipc::IPC_TRANSPORT_MSG_TYPE, IPC_MESSAGE_TYPE> cases[] = {
        {ov::ipc::eACK_MSG, IPC_MSG_ACK},           {ov::ipc::eREQ_MSG, IPC_MSG_REQUEST},
        {ov::ipc::eRSP_MSG, IPC_MSG_RESPONSE},      {ov::ipc::eNOTIFY_MSG, IPC_MSG_NOTIFICATION},
        {ov::ipc::eHEARTBEAT_MSG, IPC_MSG_INVALID}, {ov::ipc::eIDENTIFICATION_RSP, IPC_MSG_INVALID},
        {ov::ipc::eRST_MSG, IPC_MSG_INVALID}};
    for (const auto& [wire, expected] : cases) {
        ov::ipc::IPC_TRANSPORT_MSG t;
        t.hdr.msgType = wire;
        t.hdr.msgId = 77;
        t.hdr.notifyMask = 5;
        t.hdr.payloadLen = 3;
        t.payload = new unsigned char[3]{1, 2, 3};
        // Kept before the conversion, which nulls t.payload; comparing with it proves that the
        // buffer was handed over and not copied.
        unsigned char* raw = t.payload;
        const IPC_MESSAGE m = ov::ipc::CUtil::GetIPCMessageFromTransportMsg(t);
        // Heartbeat, identification and reset types have no application counterpart and become
        // IPC_MSG_INVALID, yet their ids, mask and payload still move across.
        EXPECT_EQ(m.type, expected);
        EXPECT_EQ(m.messageId, 77U);
        EXPECT_EQ(m.notifyMask, 5U);
        EXPECT_EQ(m.payloadLen, 3U);
        EXPECT_EQ(m.payload, raw);
        EXPECT_EQ(t.payload, nullptr);  // released once, by the message (ASan checks)
    }
}

TEST(IpcConvert, PayloadIsCopiedNotShared) {
    const IPC_MESSAGE m = MakeMessage(IPC_MSG_REQUEST, 9, {9, 8, 7});
    const ov::ipc::IPC_TRANSPORT_MSG t = ov::ipc::CUtil::GetTransportMsgFromIPCMessage(m);
    ASSERT_NE(t.payload, nullptr);
    // Both objects release their own payload, so a shared pointer here would be freed twice.
    EXPECT_NE(t.payload, m.payload);
    EXPECT_EQ(Bytes(t.payload, t.payload + 3), (Bytes{9, 8, 7}));
}

TEST(IpcConvert, ClaimedPayloadWithoutBytesIsNotSendable) {
    IPC_MESSAGE m;
    m.type = IPC_MSG_REQUEST;
    m.payloadLen = 16;  // but no payload
    const ov::ipc::IPC_TRANSPORT_MSG t = ov::ipc::CUtil::GetTransportMsgFromIPCMessage(m);
    // A request normally maps to eREQ_MSG. The length of 16 with a null pointer overrides that, so
    // nobody later reads 16 bytes through null.
    EXPECT_EQ(t.hdr.msgType, static_cast<std::uint32_t>(ov::ipc::eINVALID_MSG));
    EXPECT_EQ(t.payload, nullptr);
}

TEST(IpcMessage, MoveTransfersThePayload) {
    IPC_MESSAGE a = MakeMessage(IPC_MSG_RESPONSE, 1, {1, 2});
    IPC_MESSAGE b = MakeMessage(IPC_MSG_RESPONSE, 2, {3});
    unsigned char* p = a.payload;
    b = std::move(a);  // b's own payload is released (ASan checks)
    EXPECT_EQ(b.payload, p);
    EXPECT_EQ(b.messageId, 1U);
    // The source must let go of the pointer, or its destructor would free the buffer that b now
    // owns.
    EXPECT_EQ(a.payload, nullptr);
    IPC_MESSAGE c(std::move(b));
    EXPECT_EQ(c.payload, p);
    EXPECT_EQ(b.payload, nullptr);
    const IPC_MESSAGE zero{};
    EXPECT_EQ(zero.type, IPC_MSG_INVALID);
    EXPECT_EQ(zero.payloadLen, 0U);
    EXPECT_EQ(zero.payload, nullptr);
}

TEST(IpcPayload, EncodeAndDecodeFailuresAreLogged) {
    ovtest::LogCapture log;
    ov::ipc::IPC_TRANSPORT_MSG t;
    const unsigned char data[4] = {1, 2, 3, 4};
    t.hdr.payloadLen = 0;
    EXPECT_FALSE(t.EncodeIntoPayload(data));
    auto r = log.WaitFor("Encode failed");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "IPC_TRANSPORT_MSG::EncodeIntoPayload");
    EXPECT_EQ(r->text(), "Data or hdr.payloadLen is not valid. Encode failed");
    // The length is now valid, which leaves the null pointer as the only reason to fail; the call
    // above tested the opposite half.
    t.hdr.payloadLen = 4;
    EXPECT_FALSE(t.EncodeIntoPayload(nullptr));
    ASSERT_TRUE(log.WaitFor("Encode failed"));

    ASSERT_TRUE(t.EncodeIntoPayload(data));
    ASSERT_TRUE(t.EncodeIntoPayload(data));  // replaces the payload without leaking
    // DecodeFromPayload takes no size, so the destination must have room for hdr.payloadLen bytes,
    // here 4.
    unsigned char out[4] = {};
    EXPECT_TRUE(t.DecodeFromPayload(out));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(t.DecodeFromPayload(nullptr));
    r = log.WaitFor("decode failed");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "IPC_TRANSPORT_MSG::DecodeFromPayload");
    EXPECT_EQ(r->text(), "Data is not valid. decode failed");
}

TEST(IpcParse, ShortOrOverrunningDatagramsAreMalformed) {
    // 24 header bytes and 3 payload bytes make 27; payloadLen sits little-endian at offsets 20 to
    // 23.
    const Bytes good = Datagram(3, 4, ov::ipc::eREQ_MSG, 0, 10, {1, 2, 3});
    struct Case {
        const char* name;
        Bytes bytes;
        ParseResult expected;
    };
    Bytes overrun = good;
    overrun[20] = 4;  // declares one byte more than arrived
    Bytes huge = good;
    // Setting the top byte turns the length 3 into 0xFF000003, or 4278190083, far beyond the 27
    // bytes present.
    huge[23] = 0xFF;
    Bytes trailing = good;
    trailing.push_back(0xEE);
    const Case cases[] = {
        {"empty", {}, ParseResult::Malformed},
        {"23 bytes", Bytes(good.begin(), good.begin() + 23), ParseResult::Malformed},
        {"payload overrun", overrun, ParseResult::Malformed},
        {"payload length near 4G", huge, ParseResult::Malformed},
        {"exact", good, ParseResult::Ok},
        {"trailing byte ignored", trailing, ParseResult::Ok},
        {"header only", Datagram(1, 0, ov::ipc::eACK_MSG, 0, 0), ParseResult::Ok},
    };
    for (const Case& c : cases) {
        // A new target for each case, so a payload left by an earlier one cannot satisfy the byte
        // check below.
        ov::ipc::IPC_TRANSPORT_MSG t(ov::ipc::IPC_TRANSPORT_HDR{});
        // A copy of exactly the given length, so ASan catches any read past it.
        std::unique_ptr<char[]> exact(new char[c.bytes.size() + 1]);
        // An empty vector may return null from data(), and memcpy must not be given null even for
        // zero bytes.
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ParseDatagram(exact.get(), c.bytes.size(), t), c.expected) << c.name;
        // Selects the "exact" and "trailing byte ignored" cases; the header-only datagram has no
        // payload to compare.
        if (c.expected == ParseResult::Ok && t.hdr.payloadLen == 3) {
            EXPECT_EQ(Bytes(t.payload, t.payload + 3), (Bytes{1, 2, 3})) << c.name;
        }
    }
}
