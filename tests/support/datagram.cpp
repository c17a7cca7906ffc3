/*
 * Writes and reads the 24-byte header, payload and identification record at fixed byte offsets, so
 * struct padding plays no part. Datagram fills a WireDatagram for Encode to lay out; Decode and
 * Header share one field reader for the way back. Decode answers malformed input with nullopt,
 * whereas Header, Record and GetU32 throw.
 */
#include "support/datagram.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/byte_order.h"

namespace ovtest {

using ov::foundation::GetLe16;
using ov::foundation::GetLe32;
using ov::foundation::PutLe16;
using ov::foundation::PutLe32;

namespace {

// The header's fields before its payload length, which WireDatagram and IPC_TRANSPORT_HDR name
// alike; `b` holds at least a header.
template <typename Fields>
void ReadHeaderFields(const Bytes& b, Fields& f) {
    f.version = GetLe16(&b[0]);
    f.seqNum = GetLe16(&b[2]);
    f.peerId = GetLe16(&b[4]);
    f.reserved = GetLe16(&b[6]);
    f.msgType = GetLe32(&b[8]);
    f.notifyMask = GetLe32(&b[12]);
    // The length at offset 20 is left to the callers: Decode checks it against the real size,
    // Header just copies it.
    f.msgId = GetLe32(&b[16]);
}

}  // namespace

Bytes WireDatagram::Encode() const {
    Bytes b(24 + payload.size(), 0);
    PutLe16(&b[0], version);
    PutLe16(&b[2], seqNum);
    PutLe16(&b[4], peerId);
    PutLe16(&b[6], reserved);
    PutLe32(&b[8], msgType);
    PutLe32(&b[12], notifyMask);
    PutLe32(&b[16], msgId);
    // Taken from the payload itself, so a datagram with a wrong length needs its bytes changed
    // after encoding.
    PutLe32(&b[20], static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), b.begin() + 24);
    return b;
}

std::optional<WireDatagram> WireDatagram::Decode(const Bytes& b) {
    // The size test comes first: it keeps the read in bounds and the subtraction from wrapping.
    // With 30 bytes, only a declared length of 6 passes.
    if (b.size() < 24 || GetLe32(&b[20]) != b.size() - 24) return std::nullopt;
    WireDatagram d;
    ReadHeaderFields(b, d);
    d.payload.assign(b.begin() + 24, b.end());
    // `from` keeps its default, as the bytes carry no sender address.
    return d;
}

Bytes Datagram(std::uint16_t seq, std::uint16_t peerId, std::uint32_t type, std::uint32_t mask,
               std::uint32_t msgId, const Bytes& payload, std::uint16_t version) {
    WireDatagram d;
    d.version = version;
    d.seqNum = seq;
    d.peerId = peerId;
    d.msgType = type;
    d.notifyMask = mask;
    d.msgId = msgId;
    d.payload = payload;
    return d.Encode();
}

Bytes IdentRecord(std::uint16_t peerId, std::uint32_t identity, std::uint32_t mask,
                  std::uint16_t reserved) {
    Bytes b(12);
    PutLe16(&b[0], peerId);
    PutLe16(&b[2], reserved);
    PutLe32(&b[4], identity);
    PutLe32(&b[8], mask);
    return b;
}

ov::ipc::IPC_TRANSPORT_HDR Header(const Bytes& b) {
    if (b.size() < 24) throw std::runtime_error("short datagram");
    ov::ipc::IPC_TRANSPORT_HDR h;
    ReadHeaderFields(b, h);
    h.payloadLen = GetLe32(&b[20]);
    return h;
}

ov::ipc::IPC_IDENTIFICATION_INFO Record(const Bytes& b) {
    // Exactly 36 bytes; the offsets below are IdentRecord's, shifted by 24.
    if (b.size() != 24 + 12) throw std::runtime_error("not an identification datagram");
    ov::ipc::IPC_IDENTIFICATION_INFO r;
    r.peerId = GetLe16(&b[24]);
    r.reserved = GetLe16(&b[26]);
    r.identity = GetLe32(&b[28]);
    r.notifyMask = GetLe32(&b[32]);
    return r;
}

Bytes U32(std::uint32_t value) {
    Bytes b(4);
    PutLe32(b.data(), value);
    return b;
}

std::uint32_t GetU32(const Bytes& bytes, std::size_t at) {
    // With 8 bytes, 4 is the last offset accepted.
    if (at + 4 > bytes.size()) throw std::runtime_error("short payload");
    return GetLe32(&bytes[at]);
}

}  // namespace ovtest
