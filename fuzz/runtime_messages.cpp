// The directory messages rebuilt from received bytes. Input: byte 0 the message type, byte 1
// picks the identifier (1000, 1002 or the next four bytes), then a length claim and the
// payload. Whatever comes, nothing is read past the payload, and an accepted message
// serialises back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ovruntime/runtime_messages.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void SameBytes(const IPC_MESSAGE& got, const std::uint8_t* want, unsigned int n) {
    if (got.payloadLen != n || std::memcmp(got.payload, want, n) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    IPC_MESSAGE m;
    m.type = static_cast<IPC_MESSAGE_TYPE>(data[0] % 6);
    std::size_t at = 2;
    switch (data[1] % 3) {
        case 0:
            m.messageId = OVRuntime::kRegisterContextProviderMsgId;
            break;
        case 1:
            m.messageId = OVRuntime::kFindContextProviderMsgId;
            break;
        default:
            if (size < at + 4) return 0;
            m.messageId = Le32(data + at);
            at += 4;
            break;
    }
    const std::size_t len = size - at;
    m.payloadLen = static_cast<unsigned int>(len);
    // An exact-size copy, so that the sanitizer sees any read beyond it.
    if (len != 0) {
        m.payload = new unsigned char[len];
        std::memcpy(m.payload, data + at, len);
    }
    const std::uint8_t* bytes = data + at;

    OV_STATUSCODE s = OV_E_FAIL;
    const OVRuntime::RuntimeRegisterContextProviderReqMsg regReq(m, s);
    if (s == OV_S_OK) SameBytes(*regReq.GetIPCMessage(), bytes, 8);
    const OVRuntime::RuntimeRegisterContextProviderRspMsg regRsp(m, s);
    if (s == OV_S_OK) SameBytes(*regRsp.GetIPCMessage(), bytes, 4);
    const OVRuntime::FindContextProviderReqMsg findReq(m, s);
    if (s == OV_S_OK) SameBytes(*findReq.GetIPCMessage(), bytes, 4);
    const OVRuntime::FindContextProviderRspMsg findRsp(m, s);
    if (s == OV_S_OK) SameBytes(*findRsp.GetIPCMessage(), bytes, 4);
    return 0;
}
