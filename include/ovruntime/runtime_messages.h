#pragma once
// The messages of the runtime service's context provider directory: a module registers the
// kind and loopback port of a provider it hosts, and asks for the port of the provider of a
// kind. Each message turns into an IPC_MESSAGE for sending and is rebuilt from a received one.
#include <cstdint>
#include <memory>

#include "ovruntime/export.h"
#include "ovruntime/ipc.h"
#include "ovruntime/status.h"

namespace OVRuntime {

// Kinds of context provider; the values belong to the product's modules and are carried
// unchanged. A request rebuilt from an unusable message holds 1.
enum CONTEXT_PROVIDER_TYPE : std::uint32_t {};

// A UDP port on the loopback interface.
struct OVRT_API Endpoint {
    static constexpr unsigned int INVALID_PORT = 0xFFFFFFFFU;

    Endpoint() = default;
    Endpoint(unsigned int p) : port(p) {}  // NOLINT: callers pass a bare port

    // Only INVALID_PORT is invalid: 0 and values above 65535 pass, as peers may rely on it.
    bool isValid() const { return port != INVALID_PORT; }

    unsigned int port = INVALID_PORT;
};

// Message identifiers of the directory exchange (a response repeats its request's).
inline constexpr unsigned int kRegisterContextProviderMsgId = 1000;
inline constexpr unsigned int kFindContextProviderMsgId = 1002;

class OVRT_API RuntimeMessageBase {
public:
    RuntimeMessageBase(const RuntimeMessageBase&) = default;
    RuntimeMessageBase(RuntimeMessageBase&&) = default;
    RuntimeMessageBase& operator=(const RuntimeMessageBase&) = default;
    RuntimeMessageBase& operator=(RuntimeMessageBase&&) = default;

    // A new message owning its payload; throws std::bad_alloc when memory runs out.
    virtual std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const = 0;

    unsigned int GetMessageId() const { return m_messageId; }
    bool IsRequest() const { return m_isRequest; }

protected:
    RuntimeMessageBase(unsigned int messageId, bool isRequest)
        : m_messageId(messageId), m_isRequest(isRequest) {}
    // Messages are values, never deleted through the base.
    ~RuntimeMessageBase() = default;

private:
    virtual unsigned int getSerializedLength() const = 0;

    unsigned int m_messageId;
    bool m_isRequest;
};

class OVRT_API RuntimeRegisterContextProviderReqMsg final : public RuntimeMessageBase {
public:
    RuntimeRegisterContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint);
    // Accepts identifier 1000 with at least 8 payload bytes, whatever the message type.
    RuntimeRegisterContextProviderReqMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    CONTEXT_PROVIDER_TYPE GetProviderType() const { return m_type; }
    Endpoint GetEndpoint() const { return m_endpoint; }

private:
    unsigned int getSerializedLength() const override { return 8; }

    CONTEXT_PROVIDER_TYPE m_type;
    Endpoint m_endpoint;
};

class OVRT_API RuntimeRegisterContextProviderRspMsg final : public RuntimeMessageBase {
public:
    explicit RuntimeRegisterContextProviderRspMsg(OV_STATUSCODE status);
    // Accepts identifier 1000 as a response (type 2) with at least 4 payload bytes.
    RuntimeRegisterContextProviderRspMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    OV_STATUSCODE getStatus() const { return m_status; }

private:
    unsigned int getSerializedLength() const override { return 4; }

    OV_STATUSCODE m_status;
};

class OVRT_API FindContextProviderReqMsg final : public RuntimeMessageBase {
public:
    explicit FindContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type);
    // Accepts identifier 1002 with at least 4 payload bytes, whatever the message type.
    FindContextProviderReqMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    CONTEXT_PROVIDER_TYPE getProviderType() const { return m_type; }

private:
    unsigned int getSerializedLength() const override { return 4; }

    CONTEXT_PROVIDER_TYPE m_type;
};

class OVRT_API FindContextProviderRspMsg final : public RuntimeMessageBase {
public:
    explicit FindContextProviderRspMsg(const Endpoint& endpoint);
    // Accepts identifier 1002 as a response (type 2) with at least 4 payload bytes.
    FindContextProviderRspMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    const Endpoint& getEndpoint() const { return m_endpoint; }

private:
    unsigned int getSerializedLength() const override { return 4; }

    Endpoint m_endpoint;
};

}  // namespace OVRuntime

#if OVRT_OVER_C
#include "ovruntime/over_c/runtime_messages.h"
#endif
