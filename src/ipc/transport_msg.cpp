#include "ipc/transport_msg.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ovruntime/logger.h"

namespace {

// Process-wide sequence numbering, seeded once at load.
std::mutex gs_seqMutex;
unsigned short gs_seqNum = static_cast<unsigned short>(std::rand() % 100);

void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

unsigned short CUtil::GetNextSeqNum() {
    std::lock_guard<std::mutex> lock(gs_seqMutex);
    ++gs_seqNum;
    if (gs_seqNum == 65535 || gs_seqNum == 0) gs_seqNum = 1;
    return gs_seqNum;
}

void SetSeqNumForTesting(unsigned short value) {
    std::lock_guard<std::mutex> lock(gs_seqMutex);
    gs_seqNum = value;
}

IPC_TRANSPORT_MSG::IPC_TRANSPORT_MSG() {
    hdr.version = 1;
    hdr.seqNum = CUtil::GetNextSeqNum();
}

IPC_TRANSPORT_MSG& IPC_TRANSPORT_MSG::operator=(IPC_TRANSPORT_MSG&& other) noexcept {
    if (this != &other) {
        delete[] payload;
        hdr = other.hdr;
        payload = other.payload;
        other.payload = nullptr;
    }
    return *this;
}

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
    if (hdr.payloadLen != 0) std::memcpy(out, payload, hdr.payloadLen);
    return true;
}

void EncodeIdentification(const IPC_IDENTIFICATION_INFO& info, unsigned char out[12]) {
    Put16(out, info.peerId);
    Put16(out + 2, info.reserved);
    Put32(out + 4, info.identity);
    Put32(out + 8, info.notifyMask);
}

IPC_IDENTIFICATION_INFO DecodeIdentification(const unsigned char in[12]) {
    IPC_IDENTIFICATION_INFO info;
    info.peerId = Get16(in);
    info.reserved = Get16(in + 2);
    info.identity = Get32(in + 4);
    info.notifyMask = Get32(in + 8);
    return info;
}

void EncodeHeader(const IPC_TRANSPORT_HDR& hdr, unsigned char out[24]) {
    Put16(out, hdr.version);
    Put16(out + 2, hdr.seqNum);
    Put16(out + 4, hdr.peerId);
    Put16(out + 6, 0);
    Put32(out + 8, hdr.msgType);
    Put32(out + 12, hdr.notifyMask);
    Put32(out + 16, hdr.msgId);
    Put32(out + 20, hdr.payloadLen);
}

IPC_TRANSPORT_HDR DecodeHeader(const unsigned char in[24]) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = Get16(in);
    hdr.seqNum = Get16(in + 2);
    hdr.peerId = Get16(in + 4);
    hdr.reserved = Get16(in + 6);
    hdr.msgType = Get32(in + 8);
    hdr.notifyMask = Get32(in + 12);
    hdr.msgId = Get32(in + 16);
    hdr.payloadLen = Get32(in + 20);
    return hdr;
}

ParseResult ParseDatagram(const char* data, std::size_t length, IPC_TRANSPORT_MSG& out) {
    if (data == nullptr || length < kIpcHeaderSize) return ParseResult::Malformed;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.hdr = DecodeHeader(bytes);
    delete[] out.payload;
    out.payload = nullptr;
    if (out.hdr.payloadLen > length - kIpcHeaderSize) return ParseResult::Malformed;
    if (out.hdr.payloadLen != 0) {
        out.payload = new (std::nothrow) unsigned char[out.hdr.payloadLen];
        if (out.payload == nullptr) return ParseResult::NoMemory;
        std::memcpy(out.payload, bytes + kIpcHeaderSize, out.hdr.payloadLen);
    }
    return ParseResult::Ok;
}

bool ParseDatagramView(const char* data, std::size_t length, IPC_DATAGRAM_VIEW& out) {
    if (data == nullptr || length < kIpcHeaderSize) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.hdr = DecodeHeader(bytes);
    out.payload = nullptr;
    if (out.hdr.payloadLen > length - kIpcHeaderSize) return false;
    if (out.hdr.payloadLen != 0) out.payload = bytes + kIpcHeaderSize;
    return true;
}

IPC_MESSAGE_TYPE MessageTypeOf(std::uint32_t msgType) {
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

BorrowedMessage::BorrowedMessage(const IPC_DATAGRAM_VIEW& datagram) {
    message.type = MessageTypeOf(datagram.hdr.msgType);
    message.messageId = datagram.hdr.msgId;
    message.payloadLen = datagram.hdr.payloadLen;
    message.notifyMask = datagram.hdr.notifyMask;
    // The message is only ever handed on as const and gives the pointer back in the destructor.
    message.payload = const_cast<unsigned char*>(datagram.payload);
}

bool CopyMessage(const IPC_DATAGRAM_VIEW& datagram, IPC_MESSAGE& out) {
    unsigned char* payload = nullptr;
    if (datagram.hdr.payloadLen != 0) {
        payload = new (std::nothrow) unsigned char[datagram.hdr.payloadLen];
        if (payload == nullptr) return false;
        std::memcpy(payload, datagram.payload, datagram.hdr.payloadLen);
    }
    delete[] out.payload;
    out.type = MessageTypeOf(datagram.hdr.msgType);
    out.messageId = datagram.hdr.msgId;
    out.payloadLen = datagram.hdr.payloadLen;
    out.notifyMask = datagram.hdr.notifyMask;
    out.payload = payload;
    return true;
}

IPC_TRANSPORT_HDR HeaderForMessage(const IPC_MESSAGE& message, IPC_TRANSPORT_MSG_TYPE type) {
    IPC_TRANSPORT_HDR hdr;
    hdr.version = 1;
    hdr.seqNum = CUtil::GetNextSeqNum();
    hdr.msgType = static_cast<std::uint32_t>(type);
    hdr.notifyMask = message.notifyMask;
    hdr.msgId = message.messageId;
    hdr.payloadLen = message.payloadLen;
    return hdr;
}

IPC_TRANSPORT_MSG CUtil::GetTransportMsgFromIPCMessage(const IPC_MESSAGE& message) {
    IPC_TRANSPORT_MSG out;
    out.hdr.notifyMask = message.notifyMask;
    out.hdr.msgId = message.messageId;
    out.hdr.payloadLen = message.payloadLen;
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
    switch (message.type) {
        case IPC_MSG_REQUEST:
            out.hdr.msgType = eREQ_MSG;
            break;
        case IPC_MSG_RESPONSE:
            out.hdr.msgType = eRSP_MSG;
            break;
        case IPC_MSG_NOTIFICATION:
            out.hdr.msgType = eNOTIFY_MSG;
            break;
        case IPC_MSG_ACK:
            out.hdr.msgType = eACK_MSG;
            break;
        default:
            out.hdr.msgType = eINVALID_MSG;
            break;
    }
    return out;
}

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
