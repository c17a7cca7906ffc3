#pragma once
// Little-endian field access for the runtime messages' payloads. Written out byte by byte so
// the wire layout holds whatever the host's byte order and alignment.
#include <cstdint>

#include "ovruntime/ipc.h"

namespace OVRuntime::runtime_wire {

inline std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void PutU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// At least `bytes` payload bytes are present. A length that claims bytes without a payload
// pointer is treated as too short rather than read.
inline bool HasPayload(const IPC_MESSAGE& message, unsigned int bytes) {
    return message.payloadLen >= bytes && message.payload != nullptr;
}

}  // namespace OVRuntime::runtime_wire
