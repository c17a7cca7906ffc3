/*
 * Turns the register and find exchanges for context providers into IPC messages and back. To send,
 * an object is built from values, and its GetIPCMessage has RuntimeMessageBase make the envelope
 * with a zeroed payload, then writes its own fields into it. To receive, the constructor taking an
 * IPC_MESSAGE checks it, reports through its status argument and reads the fields, so a caller
 * looks at status before using the object. Field offsets must agree between that constructor and
 * GetIPCMessage.
 */
#pragma once
// The runtime messages of ovruntime/runtime_messages.h defined inline (see
// ovruntime/over_c/mode.h): they are values the program builds and reads itself, in the wire
// layout the library uses (little-endian 32-bit fields, no padding), and call nothing of it.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace OVRuntime::over_c {

// Each byte is widened to 32 unsigned bits before its shift, since a plain unsigned char would
// promote to int and a top byte of 0x80 or more would reach the sign bit. Bytes 01 02 00 00 give
// 0x201, or 513, whatever the host's byte order.
inline std::uint32_t GetLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// At least `bytes` payload bytes are present; a length without a payload is too short.
inline bool HasPayload(const IPC_MESSAGE& message, std::size_t bytes) {
    return message.payloadLen >= bytes && message.payload != nullptr;
}
// The provider type of a request rebuilt from an unusable message.
inline constexpr auto kRejectedProviderType = static_cast<CONTEXT_PROVIDER_TYPE>(1);

}  // namespace OVRuntime::over_c

namespace OVRuntime {

// The overrides below write into this payload without a check of their own, so getSerializedLength
// must give at least 8 for the register request and 4 for the other three messages.
inline std::shared_ptr<IPC_MESSAGE> RuntimeMessageBase::GetIPCMessage() const {
    auto message = std::make_shared<IPC_MESSAGE>();
    message->type = m_isRequest ? IPC_MSG_REQUEST : IPC_MSG_RESPONSE;
    message->messageId = m_messageId;
    message->payloadLen = getSerializedLength();
    message->payload = new unsigned char[message->payloadLen]();
    return message;
}

inline RuntimeRegisterContextProviderReqMsg::RuntimeRegisterContextProviderReqMsg(
    CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, true), m_type(type), m_endpoint(endpoint) {}

inline RuntimeRegisterContextProviderReqMsg::RuntimeRegisterContextProviderReqMsg(
    const IPC_MESSAGE& message, OV_STATUSCODE& status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, true),
      m_type(over_c::kRejectedProviderType),
      m_endpoint() {
    if (message.messageId != kRegisterContextProviderMsgId || !over_c::HasPayload(message, 8)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    // The type sits at offset 0 and the port at 4: 02 00 00 00 90 1F 00 00 reads as type 2 and
    // port 8080. Bytes past the eighth are ignored.
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(over_c::GetLe32(message.payload));
    m_endpoint.port = over_c::GetLe32(message.payload + 4);
    status = OV_S_OK;
}

inline std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderReqMsg::GetIPCMessage() const {
    // The qualified name reaches the base version; an unqualified call would come back to this
    // override without end.
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    over_c::PutLe32(message->payload, m_type);
    over_c::PutLe32(message->payload + 4, m_endpoint.port);
    return message;
}

inline RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(
    OV_STATUSCODE status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(status) {}

// The status argument tells whether the message could be read, m_status what the sender answered.
// A rejected message leaves m_status at OV_E_INVALID_STATE, so it does not pass for success.
inline RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(
    const IPC_MESSAGE& message, OV_STATUSCODE& status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(OV_E_INVALID_STATE) {
    // Request and response share one message id, so the type is what keeps a request from being
    // read as an answer.
    if (message.messageId != kRegisterContextProviderMsgId || message.type != IPC_MSG_RESPONSE ||
        !over_c::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    // Goes through int32 first so that a negative code keeps its sign: FF FF FF FF becomes -1, not
    // 4294967295.
    m_status =
        static_cast<OV_STATUSCODE>(static_cast<std::int32_t>(over_c::GetLe32(message.payload)));
    status = OV_S_OK;
}

inline std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    over_c::PutLe32(message->payload, static_cast<std::uint32_t>(m_status));
    return message;
}

inline FindContextProviderReqMsg::FindContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(type) {}

inline FindContextProviderReqMsg::FindContextProviderReqMsg(const IPC_MESSAGE& message,
                                                            OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(over_c::kRejectedProviderType) {
    if (message.messageId != kFindContextProviderMsgId || !over_c::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(over_c::GetLe32(message.payload));
    status = OV_S_OK;
}

inline std::shared_ptr<IPC_MESSAGE> FindContextProviderReqMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    over_c::PutLe32(message->payload, m_type);
    return message;
}

inline FindContextProviderRspMsg::FindContextProviderRspMsg(const Endpoint& endpoint)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint(endpoint) {}

inline FindContextProviderRspMsg::FindContextProviderRspMsg(const IPC_MESSAGE& message,
                                                            OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint() {
    if (message.messageId != kFindContextProviderMsgId || message.type != IPC_MSG_RESPONSE ||
        !over_c::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    // The port is the whole answer; unlike the register response, this one has no field for a
    // failure code.
    m_endpoint.port = over_c::GetLe32(message.payload);
    status = OV_S_OK;
}

inline std::shared_ptr<IPC_MESSAGE> FindContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    over_c::PutLe32(message->payload, m_endpoint.port);
    return message;
}

}  // namespace OVRuntime
