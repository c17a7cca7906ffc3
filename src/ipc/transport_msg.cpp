#include "ipc/transport_msg.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/byte_order.h"
#include "ovruntime/logger.h"

using namespace ov::ipc;
using ov::foundation::GetLe16;
using ov::foundation::GetLe32;
using ov::foundation::PutLe16;
using ov::foundation::PutLe32;

namespace {

// Process-wide sequence numbering, seeded once at load.
std::mutex gs_seqMutex;
unsigned short gs_seqNum = static_cast<unsigned short>(std::rand() % 100);

}  // namespace

// The numbers run from 1 to 65534 and then start again: after 65534 the increment gives 65535,
// which is replaced by 1. The test for 0 covers a counter set to 65535 by SetSeqNumForTesting,
// where the increment wraps.
unsigned short CUtil::GetNextSeqNum() {
    std::lock_guard<std::mutex> lock(gs_seqMutex);
    ++gs_seqNum;
    if (gs_seqNum == 65535 || gs_seqNum == 0) gs_seqNum = 1;
    return gs_seqNum;
}

void ov::ipc::SetSeqNumForTesting(unsigned short value) {
    std::lock_guard<std::mutex> lock(gs_seqMutex);
    gs_seqNum = value;
}

IPC_TRANSPORT_MSG::IPC_TRANSPORT_MSG() {
    hdr.version = 1;
    hdr.seqNum = CUtil::GetNextSeqNum();
}

// The source keeps its header, payloadLen included, but loses its payload, so a later
// DecodeFromPayload on it fails unless that length is 0.
IPC_TRANSPORT_MSG& IPC_TRANSPORT_MSG::operator=(IPC_TRANSPORT_MSG&& other) noexcept {
    if (this != &other) {
        delete[] payload;
        hdr = other.hdr;
        payload = other.payload;
        other.payload = nullptr;
    }
    return *this;
}

// The caller sets hdr.payloadLen first, and data must hold that many bytes. It must not point into
// the current payload, which is freed before the copy. If the allocation fails, the old payload is
// gone as well.
bool IPC_TRANSPORT_MSG::EncodeIntoPayload(const void* data) {
    if (data == nullptr || hdr.payloadLen == 0) {
        OV_LOG(LOG_LEVEL_ERROR, "IPC_TRANSPORT_MSG::EncodeIntoPayload",
               "Data or hdr.payloadLen is not valid. Encode failed");
        return false;
    }
    auto* fresh = new (std::nothrow) unsigned char[hdr.payloadLen];
    delete[] payload;
    payload = fresh;
    if (fresh == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "IPC_TRANSPORT_MSG::EncodeIntoPayload", "Memory Allocation failed");
        return false;
    }
    std::memcpy(payload, data, hdr.payloadLen);
    return true;
}

bool IPC_TRANSPORT_MSG::DecodeFromPayload(void* out) const {
    if (out == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "IPC_TRANSPORT_MSG::DecodeFromPayload",
               "Data is not valid. decode failed");
        return false;
    }
    // A message without its payload has nothing to give, whatever its header claims.
    if (hdr.payloadLen != 0 && payload == nullptr) return false;
    // The caller's buffer must have room for payloadLen bytes, as its size is not known here. An
    // empty payload succeeds and leaves the buffer untouched.
    if (hdr.payloadLen != 0) std::memcpy(out, payload, hdr.payloadLen);
    return true;
}

void ov::ipc::EncodeIdentification(const IPC_IDENTIFICATION_INFO& info, unsigned char out[12]) {
    PutLe16(out, info.peerId);
    PutLe16(out + 2, info.reserved);
    PutLe32(out + 4, info.identity);
    PutLe32(out + 8, info.notifyMask);
}

IPC_IDENTIFICATION_INFO ov::ipc::DecodeIdentification(const unsigned char in[12]) {
    IPC_IDENTIFICATION_INFO info;
    info.peerId = GetLe16(in);
    info.reserved = GetLe16(in + 2);
    info.identity = GetLe32(in + 4);
    info.notifyMask = GetLe32(in + 8);
    return info;
}

void ov::ipc::EncodeHeader(const IPC_TRANSPORT_HDR& hdr, unsigned char out[24]) {
    PutLe16(out, hdr.version);
    PutLe16(out + 2, hdr.seqNum);
    PutLe16(out + 4, hdr.peerId);
    PutLe16(out + 6, hdr.reserved);
    PutLe32(out + 8, hdr.msgType);
    PutLe32(out + 12, hdr.notifyMask);
    PutLe32(out + 16, hdr.msgId);
    PutLe32(out + 20, hdr.payloadLen);
}

IPC_TRANSPORT_HDR ov::ipc::DecodeHeader(const unsigned char in[24]) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = GetLe16(in);
    hdr.seqNum = GetLe16(in + 2);
    hdr.peerId = GetLe16(in + 4);
    hdr.reserved = GetLe16(in + 6);
    hdr.msgType = GetLe32(in + 8);
    hdr.notifyMask = GetLe32(in + 12);
    hdr.msgId = GetLe32(in + 16);
    hdr.payloadLen = GetLe32(in + 20);
    return hdr;
}

ov::ipc::ParseResult ov::ipc::ParseDatagram(const char* data, std::size_t length,
                                            IPC_TRANSPORT_MSG& out) {
    DatagramView view;
    // Dropping the earlier payload first lets one object be used for several datagrams. After
    // Malformed the header still has its former values; after NoMemory it is the new one, without
    // a payload.
    delete[] out.payload;
    out.payload = nullptr;
    if (!ParseDatagramView(data, length, view)) return ParseResult::Malformed;
    out.hdr = view.hdr;
    if (view.hdr.payloadLen != 0) {
        out.payload = new (std::nothrow) unsigned char[view.hdr.payloadLen];
        if (out.payload == nullptr) return ParseResult::NoMemory;
        std::memcpy(out.payload, view.payload, view.hdr.payloadLen);
    }
    return ParseResult::Ok;
}

bool ov::ipc::ParseDatagramView(const char* data, std::size_t length, DatagramView& out) {
    if (data == nullptr || length < kHeaderSize) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.hdr = DecodeHeader(bytes);
    out.payload = nullptr;
    // The first check guarantees at least 24 bytes, so the subtraction cannot wrap, whereas adding
    // the header size to a huge payloadLen could on a 32-bit build. With 30 bytes received, a
    // payloadLen of 6 is accepted and 7 is refused. The header is already filled in when this
    // returns false.
    if (out.hdr.payloadLen > length - kHeaderSize) return false;
    if (out.hdr.payloadLen != 0) out.payload = bytes + kHeaderSize;
    return true;
}

bool ov::ipc::ReadIdentification(const char* data, std::size_t length,
                                 IPC_IDENTIFICATION_INFO& out) {
    // Built from an empty header because the default constructor would use up a sequence number
    // for a message that is only read.
    IPC_TRANSPORT_MSG message(IPC_TRANSPORT_HDR{});
    if (ParseDatagram(data, length, message) != ParseResult::Ok ||
        message.hdr.payloadLen != kIdentificationSize) {
        return false;
    }
    // The exact length check above is what makes the unbounded copy in DecodeFromPayload fit this
    // array.
    unsigned char record[kIdentificationSize];
    if (!message.DecodeFromPayload(record)) return false;
    out = DecodeIdentification(record);
    return true;
}

IPC_MESSAGE_TYPE ov::ipc::MessageTypeOf(std::uint32_t msgType) {
    switch (msgType) {
        case eACK_MSG:
            return IPC_MSG_ACK;
        case eREQ_MSG:
            return IPC_MSG_REQUEST;
        case eRSP_MSG:
            return IPC_MSG_RESPONSE;
        case eNOTIFY_MSG:
            return IPC_MSG_NOTIFICATION;
        default:
            return IPC_MSG_INVALID;
    }
}

// Only the pointer is taken, so the received bytes must outlive this object.
ov::ipc::BorrowedMessage::BorrowedMessage(const DatagramView& datagram) {
    m_message.type = MessageTypeOf(datagram.hdr.msgType);
    m_message.messageId = datagram.hdr.msgId;
    m_message.payloadLen = datagram.hdr.payloadLen;
    m_message.notifyMask = datagram.hdr.notifyMask;
    // The message is only ever handed on as const and gives the pointer back in the destructor.
    m_message.payload = const_cast<unsigned char*>(datagram.payload);
}

IPC_TRANSPORT_MSG_TYPE ov::ipc::TransportTypeOf(IPC_MESSAGE_TYPE type) {
    switch (type) {
        case IPC_MSG_REQUEST:
            return eREQ_MSG;
        case IPC_MSG_RESPONSE:
            return eRSP_MSG;
        case IPC_MSG_NOTIFICATION:
            return eNOTIFY_MSG;
        case IPC_MSG_ACK:
            return eACK_MSG;
        default:
            return eINVALID_MSG;
    }
}

// Each call uses up a sequence number, even if the message is never sent. The peer identifier
// stays 0 here.
IPC_TRANSPORT_HDR ov::ipc::HeaderForMessage(const IPC_MESSAGE& message,
                                            IPC_TRANSPORT_MSG_TYPE type) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = 1;
    hdr.seqNum = CUtil::GetNextSeqNum();
    hdr.msgType = static_cast<std::uint32_t>(type);
    hdr.notifyMask = message.notifyMask;
    hdr.msgId = message.messageId;
    hdr.payloadLen = message.payloadLen;
    return hdr;
}

// On failure the header keeps the message's payloadLen and only the type turns invalid, so callers
// must look at the type or the payload before trusting the length.
IPC_TRANSPORT_MSG CUtil::GetTransportMsgFromIPCMessage(const IPC_MESSAGE& message) {
    IPC_TRANSPORT_MSG out(HeaderForMessage(message, TransportTypeOf(message.type)));
    if (message.payloadLen != 0 && message.payload == nullptr) {
        // Claims a payload but holds none: nothing to send. Without a payload the datagram is
        // refused by the sender, so the caller sees OV_E_FAIL.
        out.hdr.msgType = eINVALID_MSG;
        return out;
    }
    if (message.payloadLen != 0) {
        out.payload = new (std::nothrow) unsigned char[message.payloadLen];
        if (out.payload == nullptr) {
            OV_LOG(LOG_LEVEL_ERROR, "CUtil::GetTransportMsgFromIPCMessage",
                   "Memory Allocation failed");
            out.hdr.msgType = eINVALID_MSG;
            return out;
        }
        std::memcpy(out.payload, message.payload, message.payloadLen);
    }
    return out;
}

// The payload moves without a copy, but the header is left as it was. A second call on the same
// datagram would give a message that claims a length and has a null payload.
IPC_MESSAGE CUtil::GetIPCMessageFromTransportMsg(IPC_TRANSPORT_MSG& message) {
    IPC_MESSAGE out;
    out.type = MessageTypeOf(message.hdr.msgType);
    out.messageId = message.hdr.msgId;
    out.payloadLen = message.hdr.payloadLen;
    out.notifyMask = message.hdr.notifyMask;
    out.payload = message.payload;
    message.payload = nullptr;
    return out;
}
