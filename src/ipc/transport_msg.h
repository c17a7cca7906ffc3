#pragma once
// The datagram form of a message: a 24-byte little-endian header followed by the payload.
#include <cstddef>
#include <cstdint>

#include "ovruntime/ipc.h"

namespace ov::ipc {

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

struct IPC_TRANSPORT_HDR {
    std::uint16_t version = 0;
    std::uint16_t seqNum = 0;
    std::uint16_t peerId = 0;
    // Zero, but on a link whose two peers agreed on keys at identification: there the sender's
    // key (see the identification record's reserved field).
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
    // A request: 0, or the key a client of this library offers. An answer: the request's value
    // repeated, or the key of a server of this library that took the offer.
    std::uint16_t reserved = 0;
    std::uint32_t identity = 0;
    std::uint32_t notifyMask = 0;
};

// The wire layout, checked where it is defined: the records are read and written field by field
// (little-endian, whatever the host), and their in-memory form has the wire's offsets on both
// the 32-bit and the 64-bit build.
static_assert(sizeof(IPC_TRANSPORT_HDR) == 24);
static_assert(offsetof(IPC_TRANSPORT_HDR, version) == 0);
static_assert(offsetof(IPC_TRANSPORT_HDR, seqNum) == 2);
static_assert(offsetof(IPC_TRANSPORT_HDR, peerId) == 4);
static_assert(offsetof(IPC_TRANSPORT_HDR, reserved) == 6);
static_assert(offsetof(IPC_TRANSPORT_HDR, msgType) == 8);
static_assert(offsetof(IPC_TRANSPORT_HDR, notifyMask) == 12);
static_assert(offsetof(IPC_TRANSPORT_HDR, msgId) == 16);
static_assert(offsetof(IPC_TRANSPORT_HDR, payloadLen) == 20);
static_assert(sizeof(IPC_IDENTIFICATION_INFO) == 12);
static_assert(offsetof(IPC_IDENTIFICATION_INFO, peerId) == 0);
static_assert(offsetof(IPC_IDENTIFICATION_INFO, reserved) == 2);
static_assert(offsetof(IPC_IDENTIFICATION_INFO, identity) == 4);
static_assert(offsetof(IPC_IDENTIFICATION_INFO, notifyMask) == 8);

class CUtil {
public:
    // A new datagram form of `message`: its header (HeaderForMessage with the type mapped from
    // the message's) and a copy of its payload.
    static IPC_TRANSPORT_MSG GetTransportMsgFromIPCMessage(const IPC_MESSAGE& message);
    // The application form of a received datagram; takes its payload over.
    static IPC_MESSAGE GetIPCMessageFromTransportMsg(IPC_TRANSPORT_MSG& message);
    static unsigned short GetNextSeqNum();
};

// The framework's own helpers around the datagram form.

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kIdentificationSize = 12;
constexpr std::size_t kMaxDatagram = 65535;
// The most payload one datagram can carry: 65507 bytes of IPv4 UDP payload less the header.
constexpr std::size_t kMaxPayload = 65507 - kHeaderSize;

// The identification record in its 12 wire bytes and back.
void EncodeIdentification(const IPC_IDENTIFICATION_INFO& info, unsigned char out[12]);
IPC_IDENTIFICATION_INFO DecodeIdentification(const unsigned char in[12]);

// Header to and from its 24 wire bytes.
void EncodeHeader(const IPC_TRANSPORT_HDR& hdr, unsigned char out[24]);
IPC_TRANSPORT_HDR DecodeHeader(const unsigned char in[24]);

// Outcome of reading one received datagram.
enum class ParseResult { Ok, Malformed, NoMemory };

// Reads a received datagram into `out`: the header and a copy of its payload, for a datagram
// kept past the receive buffer (ParseDatagramView, then the copy). A datagram shorter than the
// header or than its declared payload is Malformed and nothing is read past `length`; bytes
// after the declared payload are ignored.
ParseResult ParseDatagram(const char* data, std::size_t length, IPC_TRANSPORT_MSG& out);

// A received datagram read in place: its header and a view of its payload inside the bytes it
// was read from (null when payloadLen is 0).
struct DatagramView {
    IPC_TRANSPORT_HDR hdr;
    const unsigned char* payload = nullptr;
};

// The datagram read in place, as every receiver does first: false for a Malformed one.
bool ParseDatagramView(const char* data, std::size_t length, DatagramView& out);

// The identification record a received identification datagram carries: the datagram read
// with ParseDatagram and its payload taken with DecodeFromPayload. False unless the datagram is
// well formed with exactly a 12-byte record (and its copy could be made).
bool ReadIdentification(const char* data, std::size_t length, IPC_IDENTIFICATION_INFO& out);

// The application message type of a transport message type (IPC_MSG_INVALID for the others).
IPC_MESSAGE_TYPE MessageTypeOf(std::uint32_t msgType);

// An IPC_MESSAGE over a received payload it does not own, for a callback that sees the message
// only during the call: no copy of the payload is made.
class BorrowedMessage {
public:
    explicit BorrowedMessage(const DatagramView& datagram);
    ~BorrowedMessage() { m_message.payload = nullptr; }
    BorrowedMessage(const BorrowedMessage&) = delete;
    BorrowedMessage& operator=(const BorrowedMessage&) = delete;
    const IPC_MESSAGE& Get() const { return m_message; }

private:
    IPC_MESSAGE m_message;
};

// The transport message type that carries an application message type (eINVALID_MSG for the
// others); the senders then put the type of their operation in its place.
IPC_TRANSPORT_MSG_TYPE TransportTypeOf(IPC_MESSAGE_TYPE type);

// The header that carries `message` as a datagram of `type`: version 1, a new sequence number,
// the message's identifier, mask and length.
IPC_TRANSPORT_HDR HeaderForMessage(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type);

// Test hook: sets the process-wide sequence counter.
void SetSeqNumForTesting(unsigned short value);

}  // namespace ov::ipc
