#pragma once
// The datagram form of a message: a 24-byte little-endian header followed by the payload.
#include <cstddef>
#include <cstdint>

#include "ovruntime/ipc.h"

enum IPC_TRANSPORT_MSG_TYPE : std::int32_t {
    eINVALID_MSG = 0,
    eIDENTIFICATION_REQ = 1,
    eIDENTIFICATION_RSP = 2,
    eACK_MSG = 3,
    eRST_MSG = 4,
    eREQ_MSG = 5,
    eRSP_MSG = 6,
    eNOTIFY_MSG = 7,
    eHEARTBEAT_MSG = 8,
    eHEARTBEAT_ACK = 9,
};

constexpr std::size_t kIpcHeaderSize = 24;
constexpr std::size_t kIpcIdentificationSize = 12;
constexpr std::size_t kIpcMaxDatagram = 65535;
// The most payload one datagram can carry: 65507 bytes of IPv4 UDP payload less the header.
constexpr std::size_t kIpcMaxPayload = 65507 - kIpcHeaderSize;

struct IPC_TRANSPORT_HDR {
    std::uint16_t version = 0;
    std::uint16_t seqNum = 0;
    std::uint16_t peerId = 0;
    std::uint16_t reserved = 0;
    std::uint32_t msgType = eINVALID_MSG;
    std::uint32_t notifyMask = 0;
    std::uint32_t msgId = 0;
    std::uint32_t payloadLen = 0;
};

struct IPC_TRANSPORT_MSG {
    IPC_TRANSPORT_HDR hdr;
    unsigned char* payload = nullptr;  // owned (array new)

    // version 1 and the next sequence number; everything else zero.
    IPC_TRANSPORT_MSG();
    // A header as given, no payload: for answers that repeat a received header.
    explicit IPC_TRANSPORT_MSG(const IPC_TRANSPORT_HDR& header) : hdr(header) {}
    ~IPC_TRANSPORT_MSG() { delete[] payload; }
    IPC_TRANSPORT_MSG(IPC_TRANSPORT_MSG&& other) noexcept : hdr(other.hdr), payload(other.payload) {
        other.payload = nullptr;
    }
    IPC_TRANSPORT_MSG& operator=(IPC_TRANSPORT_MSG&& other) noexcept;
    IPC_TRANSPORT_MSG(const IPC_TRANSPORT_MSG&) = delete;
    IPC_TRANSPORT_MSG& operator=(const IPC_TRANSPORT_MSG&) = delete;

    bool EncodeIntoPayload(const void* data);
    bool DecodeFromPayload(void* out) const;
};

struct IPC_IDENTIFICATION_INFO {
    std::uint16_t peerId = 0;
    std::uint16_t reserved = 0;
    std::uint32_t identity = 0;
    std::uint32_t notifyMask = 0;
};

// The identification record in its 12 wire bytes and back.
void EncodeIdentification(const IPC_IDENTIFICATION_INFO& info, unsigned char out[12]);
IPC_IDENTIFICATION_INFO DecodeIdentification(const unsigned char in[12]);

// Header to and from its 24 wire bytes.
void EncodeHeader(const IPC_TRANSPORT_HDR& hdr, unsigned char out[24]);
IPC_TRANSPORT_HDR DecodeHeader(const unsigned char in[24]);

// Outcome of reading one received datagram.
enum class ParseResult { Ok, Malformed, NoMemory };

// Reads a received datagram into `out`: the header and a copy of its payload. A datagram
// shorter than the header or than its declared payload is Malformed and nothing is read past
// `length`; bytes after the declared payload are ignored.
ParseResult ParseDatagram(const char* data, std::size_t length, IPC_TRANSPORT_MSG& out);

// A received datagram read in place: its header and a view of its payload inside the bytes it
// was read from (null when payloadLen is 0).
struct IPC_DATAGRAM_VIEW {
    IPC_TRANSPORT_HDR hdr;
    const unsigned char* payload = nullptr;
};

// As ParseDatagram, without copying the payload: false for a Malformed datagram.
bool ParseDatagramView(const char* data, std::size_t length, IPC_DATAGRAM_VIEW& out);

// The application message type of a transport message type (IPC_MSG_INVALID for the others).
IPC_MESSAGE_TYPE MessageTypeOf(std::uint32_t msgType);

// An IPC_MESSAGE over a received payload it does not own, for a callback that sees the message
// only during the call: no copy of the payload is made.
class BorrowedMessage {
public:
    explicit BorrowedMessage(const IPC_DATAGRAM_VIEW& datagram);
    ~BorrowedMessage() { message.payload = nullptr; }
    BorrowedMessage(const BorrowedMessage&) = delete;
    BorrowedMessage& operator=(const BorrowedMessage&) = delete;
    const IPC_MESSAGE& Get() const { return message; }

private:
    IPC_MESSAGE message;
};

// An owned copy of a received message, for one that outlives the receive buffer. False when the
// payload could not be allocated.
bool CopyMessage(const IPC_DATAGRAM_VIEW& datagram, IPC_MESSAGE& out);

// The header that carries `message` as a datagram of `type`: version 1, a new sequence number,
// the message's identifier, mask and length.
IPC_TRANSPORT_HDR HeaderForMessage(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type);

class CUtil {
public:
    static IPC_TRANSPORT_MSG GetTransportMsgFromIPCMessage(const IPC_MESSAGE& message);
    static IPC_MESSAGE GetIPCMessageFromTransportMsg(IPC_TRANSPORT_MSG& message);
    static unsigned short GetNextSeqNum();
};

// Test hook: sets the process-wide sequence counter.
void SetSeqNumForTesting(unsigned short value);
