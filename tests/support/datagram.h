#pragma once
// Test support: datagrams of the IPC wire written and read byte by byte, independently of the
// library's own encoder, with the one little-endian helper of the foundation.
#include <cstdint>
#include <optional>

#include "ipc/transport_msg.h"
#include "support/udp_peer.h"

namespace ovtest {

// One datagram: the 24-byte header's fields and the payload.
struct WireDatagram {
    std::uint16_t version = 1;
    std::uint16_t seqNum = 0;
    std::uint16_t peerId = 0;
    std::uint16_t reserved = 0;
    std::uint32_t msgType = 0;
    std::uint32_t notifyMask = 0;
    std::uint32_t msgId = 0;
    Bytes payload;
    UdpEndpoint from;  // where a received one came from

    Bytes Encode() const;
    // Nullopt unless `bytes` is a header and exactly the payload it declares.
    static std::optional<WireDatagram> Decode(const Bytes& bytes);
};

Bytes Datagram(std::uint16_t seq, std::uint16_t peerId, std::uint32_t type, std::uint32_t mask,
               std::uint32_t msgId, const Bytes& payload = {}, std::uint16_t version = 1);
// The 12-byte identification record.
Bytes IdentRecord(std::uint16_t peerId, std::uint32_t identity, std::uint32_t mask,
                  std::uint16_t reserved = 0);
// The header of a datagram (which must hold one) and the record of an identification datagram.
ov::ipc::IPC_TRANSPORT_HDR Header(const Bytes& bytes);
ov::ipc::IPC_IDENTIFICATION_INFO Record(const Bytes& bytes);
// A little-endian 32-bit value as payload bytes, and one read from them.
Bytes U32(std::uint32_t value);
std::uint32_t GetU32(const Bytes& bytes, std::size_t at);

}  // namespace ovtest
