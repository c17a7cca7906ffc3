/*
 * Turns the request and response pairs for registering and finding a context provider into IPC
 * messages and back. Each class has one constructor that takes values, for sending, and one that
 * takes a received message, for reading. GetIPCMessage gets a zeroed message from the base class
 * and writes the fields into it, using the same offsets the reading side uses. A reading
 * constructor reports through `status` whether the message was usable; if not, the object holds
 * only fallback values, so check `status` before using its contents.
 */
#include "ovruntime/runtime_messages.h"

#include <cstddef>

#include "foundation/byte_order.h"

namespace OVRuntime {

namespace {

using ov::foundation::GetLe32;
using ov::foundation::PutLe32;

// The payloads on the wire: little-endian 32-bit fields, no padding. The structs give the
// offsets and lengths the messages read and write, checked against the wire layout here for
// both the 32-bit and the 64-bit build.
struct RegisterRequestWire {
    // These structs are only measured with sizeof and offsetof, never laid over a payload, so
    // neither the payload's alignment nor the host's byte order matters.
    std::uint32_t providerType;
    std::uint32_t port;
};
struct RegisterResponseWire {
    std::int32_t status;
};
struct FindRequestWire {
    std::uint32_t providerType;
};
struct FindResponseWire {
    std::uint32_t port;
};
// A field added, resized or moved stops the build here instead of silently changing what the other
// side reads.
static_assert(sizeof(RegisterRequestWire) == 8);
static_assert(offsetof(RegisterRequestWire, providerType) == 0);
static_assert(offsetof(RegisterRequestWire, port) == 4);
static_assert(sizeof(RegisterResponseWire) == 4 && offsetof(RegisterResponseWire, status) == 0);
static_assert(sizeof(FindRequestWire) == 4 && offsetof(FindRequestWire, providerType) == 0);
static_assert(sizeof(FindResponseWire) == 4 && offsetof(FindResponseWire, port) == 0);

// At least `bytes` payload bytes are present. A length that claims bytes without a payload
// pointer is treated as too short rather than read.
bool HasPayload(const IPC_MESSAGE& message, std::size_t bytes) {
    return message.payloadLen >= bytes && message.payload != nullptr;
}

// Whether `message` is one to read as message `id` with a payload of at least `bytes`: of that
// identifier, a response where `response` asks for one. `status` tells it (OV_S_OK, or
// OV_E_INVALID_PARAMETER), the outcome of the constructor that reads it.
bool Readable(const IPC_MESSAGE& message, std::uint32_t id, bool response, std::size_t bytes,
              OV_STATUSCODE& status) {
    // The length is a minimum: a 12-byte payload passes for the 8-byte registration request, and
    // its last 4 bytes are ignored.
    const bool readable = message.messageId == id &&
                          (!response || message.type == IPC_MSG_RESPONSE) &&
                          HasPayload(message, bytes);
    status = readable ? OV_S_OK : OV_E_INVALID_PARAMETER;
    return readable;
}

// Provider type of a request rebuilt from an unusable message.
constexpr CONTEXT_PROVIDER_TYPE kRejectedProviderType = static_cast<CONTEXT_PROVIDER_TYPE>(1);

}  // namespace

// Makes the header and a zero-filled payload of getSerializedLength() bytes. The overrides call
// this first and then write their fields, so that length must cover every offset they write to.
std::shared_ptr<IPC_MESSAGE> RuntimeMessageBase::GetIPCMessage() const {
    auto message = std::make_shared<IPC_MESSAGE>();
    message->type = m_isRequest ? IPC_MSG_REQUEST : IPC_MSG_RESPONSE;
    message->messageId = m_messageId;
    message->payloadLen = getSerializedLength();
    // This allocation can throw std::bad_alloc, as can the one above; Core::ask catches it and
    // returns OV_E_FAIL.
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
    // The fallbacks are already in place, so this early return leaves a defined object with
    // provider type 1 and a default endpoint.
    if (!Readable(message, kRegisterContextProviderMsgId, false, sizeof(RegisterRequestWire),
                  status))
        return;
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(
        GetLe32(message.payload + offsetof(RegisterRequestWire, providerType)));
    m_endpoint.port = GetLe32(message.payload + offsetof(RegisterRequestWire, port));
}

std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderReqMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    // Type 2 with port 8080 (0x1F90) gives the payload 02 00 00 00 90 1F 00 00.
    PutLe32(message->payload + offsetof(RegisterRequestWire, providerType), m_type);
    PutLe32(message->payload + offsetof(RegisterRequestWire, port), m_endpoint.port);
    return message;
}

RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(OV_STATUSCODE status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(status) {}

// Two results stay apart here: `status` says whether the message could be read, m_status what the
// service answered. A readable refusal sets `status` to OV_S_OK and m_status to the error.
// m_status starts as an error so that an unreadable answer does not look like a successful
// registration.
RuntimeRegisterContextProviderRspMsg::RuntimeRegisterContextProviderRspMsg(
    const IPC_MESSAGE& message, OV_STATUSCODE& status)
    : RuntimeMessageBase(kRegisterContextProviderMsgId, false), m_status(OV_E_INVALID_STATE) {
    if (!Readable(message, kRegisterContextProviderMsgId, true, sizeof(RegisterResponseWire),
                  status))
        return;
    // The signed step brings negative codes back: the bytes FF FF FF FF are read as 0xFFFFFFFF and
    // become -1.
    m_status = static_cast<OV_STATUSCODE>(static_cast<std::int32_t>(
        GetLe32(message.payload + offsetof(RegisterResponseWire, status))));
}

std::shared_ptr<IPC_MESSAGE> RuntimeRegisterContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    PutLe32(message->payload + offsetof(RegisterResponseWire, status),
            static_cast<std::uint32_t>(m_status));
    return message;
}

FindContextProviderReqMsg::FindContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(type) {}

FindContextProviderReqMsg::FindContextProviderReqMsg(const IPC_MESSAGE& message,
                                                     OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, true), m_type(kRejectedProviderType) {
    if (!Readable(message, kFindContextProviderMsgId, false, sizeof(FindRequestWire), status))
        return;
    m_type = static_cast<CONTEXT_PROVIDER_TYPE>(
        GetLe32(message.payload + offsetof(FindRequestWire, providerType)));
}

std::shared_ptr<IPC_MESSAGE> FindContextProviderReqMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    // The type is the whole payload: type 2 is sent as 02 00 00 00.
    PutLe32(message->payload + offsetof(FindRequestWire, providerType), m_type);
    return message;
}

FindContextProviderRspMsg::FindContextProviderRspMsg(const Endpoint& endpoint)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint(endpoint) {}

FindContextProviderRspMsg::FindContextProviderRspMsg(const IPC_MESSAGE& message,
                                                     OV_STATUSCODE& status)
    : RuntimeMessageBase(kFindContextProviderMsgId, false), m_endpoint() {
    // Asking for a response matters because request and answer share one message id and both have
    // 4-byte payloads: without it, a lookup request of type 2 would read as an answer with port 2.
    if (!Readable(message, kFindContextProviderMsgId, true, sizeof(FindResponseWire), status))
        return;
    // The reply has no status field, so Core::FindContextProvider returns OV_S_OK for any readable
    // one and hands on the port as it was sent.
    m_endpoint.port = GetLe32(message.payload + offsetof(FindResponseWire, port));
}

std::shared_ptr<IPC_MESSAGE> FindContextProviderRspMsg::GetIPCMessage() const {
    std::shared_ptr<IPC_MESSAGE> message = RuntimeMessageBase::GetIPCMessage();
    // Port 443 (0x1BB) is sent as BB 01 00 00.
    PutLe32(message->payload + offsetof(FindResponseWire, port), m_endpoint.port);
    return message;
}

}  // namespace OVRuntime
