#include "ovruntime/runtime_messages.h"

#include "runtime/wire.h"

namespace OVRuntime {

namespace {

// Provider type of a request rebuilt from an unusable message.
constexpr CONTEXT_PROVIDER_TYPE kRejectedProviderType = static_cast<CONTEXT_PROVIDER_TYPE>(1);

}  // namespace

std::shared_ptr<IPC_MESSAGE> RuntimeMessageBase::GetIPCMessage() const {
    auto message = std::make_shared<IPC_MESSAGE>();
    message->type = m_isRequest ? IPC_MSG_REQUEST : IPC_MSG_RESPONSE;
    message->messageId = m_messageId;
    message->payloadLen = getSerializedLength();
    message->payload = new unsigned char[message->payloadLen]();
    return message;
}

RuntimeRegisterContextProviderReqMsg::RuntimeRegisterContextProviderReqMsg(
    CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, true), m_type(type), m_endpoint(endpoint) {}

RuntimeRegisterContextProviderReqMsg::RuntimeRegisterContextProviderReqMsg(
    const IPC_MESSAGE& message, OV_STATUSCODE& status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, true),
      m_type(kRejectedProviderType),
      m_endpoint() {
    if (message.messageId != kRegisterContextProviderMsgId ||
        !runtime_wire::HasPayload(message, 8)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(runtime_wire::GetU32(message.payload));
    m_endpoint.port = runtime_wire::GetU32(message.payload + 4);
    status = OV_S_OK;
}

std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderReqMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    runtime_wire::PutU32(message->payload, m_type);
    runtime_wire::PutU32(message->payload + 4, m_endpoint.port);
    return message;
}

RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(OV_STATUSCODE status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(status) {}

RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(
    const IPC_MESSAGE& message, OV_STATUSCODE& status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(OV_E_INVALID_STATE) {
    if (message.messageId != kRegisterContextProviderMsgId || message.type != IPC_MSG_RESPONSE ||
        !runtime_wire::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    m_status = static_cast<OV_STATUSCODE>(
        static_cast<std::int32_t>(runtime_wire::GetU32(message.payload)));
    status = OV_S_OK;
}

std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    runtime_wire::PutU32(message->payload, static_cast<std::uint32_t>(m_status));
    return message;
}

FindContextProviderReqMsg::FindContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(type) {}

FindContextProviderReqMsg::FindContextProviderReqMsg(const IPC_MESSAGE& message,
                                                     OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(kRejectedProviderType) {
    if (message.messageId != kFindContextProviderMsgId || !runtime_wire::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(runtime_wire::GetU32(message.payload));
    status = OV_S_OK;
}

std::shared_ptr<IPC_MESSAGE> FindContextProviderReqMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    runtime_wire::PutU32(message->payload, m_type);
    return message;
}

FindContextProviderRspMsg::FindContextProviderRspMsg(const Endpoint& endpoint)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint(endpoint) {}

FindContextProviderRspMsg::FindContextProviderRspMsg(const IPC_MESSAGE& message,
                                                     OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint() {
    if (message.messageId != kFindContextProviderMsgId || message.type != IPC_MSG_RESPONSE ||
        !runtime_wire::HasPayload(message, 4)) {
        status = OV_E_INVALID_PARAMETER;
        return;
    }
    m_endpoint.port = runtime_wire::GetU32(message.payload);
    status = OV_S_OK;
}

std::shared_ptr<IPC_MESSAGE> FindContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    runtime_wire::PutU32(message->payload, m_endpoint.port);
    return message;
}

}  // namespace OVRuntime
