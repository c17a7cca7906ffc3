#pragma once
/// @file
/// The messages of the runtime service's context provider directory: a module registers the
/// kind and loopback port of a provider it hosts, and asks for the port of the provider of a
/// kind. Each message turns into an IPC_MESSAGE for sending and is rebuilt from a received one.
#include <cstdint>
#include <memory>

#include "ovruntime/export.h"
#include "ovruntime/ipc.h"
#include "ovruntime/status.h"

namespace OVRuntime {

/// Kinds of context provider; the values belong to the product's modules and are carried
/// unchanged. A request rebuilt from an unusable message holds 1.
enum CONTEXT_PROVIDER_TYPE : std::uint32_t {};

/// A UDP port on the loopback interface.
struct OVRT_API Endpoint {
    static constexpr unsigned int INVALID_PORT = 0xFFFFFFFFU;  ///< no port

    Endpoint() = default;  ///< INVALID_PORT
    /// The endpoint at port `p`.
    Endpoint(unsigned int p) : port(p) {}  // NOLINT: callers pass a bare port

    /// Only INVALID_PORT is invalid: 0 and values above 65535 pass, as peers may rely on it.
    bool isValid() const { return port != INVALID_PORT; }

    unsigned int port = INVALID_PORT;  ///< the UDP port, or INVALID_PORT
};

/// Message identifiers of the directory exchange (a response repeats its request's).
inline constexpr unsigned int kRegisterContextProviderMsgId = 1000;  ///< registration
inline constexpr unsigned int kFindContextProviderMsgId = 1002;      ///< lookup

/// A message of the directory exchange, as a value.
class OVRT_API RuntimeMessageBase {
public:
    RuntimeMessageBase(const RuntimeMessageBase&) = default;             ///< Copies the value.
    RuntimeMessageBase(RuntimeMessageBase&&) = default;                  ///< Moves the value.
    RuntimeMessageBase& operator=(const RuntimeMessageBase&) = default;  ///< Copies the value.
    RuntimeMessageBase& operator=(RuntimeMessageBase&&) = default;       ///< Moves the value.

    /// A new message owning its payload; throws std::bad_alloc when memory runs out.
    virtual std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const = 0;

    /// The IPC message identifier (kRegisterContextProviderMsgId or kFindContextProviderMsgId).
    unsigned int GetMessageId() const { return m_messageId; }
    /// Whether the message is a request (else a response).
    bool IsRequest() const { return m_isRequest; }

protected:
    /// A message of identifier `messageId`, a request or a response.
    RuntimeMessageBase(unsigned int messageId, bool isRequest)
        : m_messageId(messageId), m_isRequest(isRequest) {}
    /// Messages are values, never deleted through the base.
    ~RuntimeMessageBase() = default;

private:
    virtual unsigned int getSerializedLength() const = 0;

    unsigned int m_messageId;
    bool m_isRequest;
};

/// Registers the provider of kind `type` at `endpoint` with the runtime service.
class OVRT_API RuntimeRegisterContextProviderReqMsg final : public RuntimeMessageBase {
public:
    /// The request for `type` at `endpoint`.
    RuntimeRegisterContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint);
    /// Accepts identifier 1000 with at least 8 payload bytes, whatever the message type.
    RuntimeRegisterContextProviderReqMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    CONTEXT_PROVIDER_TYPE GetProviderType() const { return m_type; }  ///< the kind registered
    Endpoint GetEndpoint() const { return m_endpoint; }  ///< where the provider listens

private:
    unsigned int getSerializedLength() const override { return 8; }

    CONTEXT_PROVIDER_TYPE m_type;
    Endpoint m_endpoint;
};

/// The runtime service's answer to a registration: its status.
class OVRT_API RuntimeRegisterContextProviderRspMsg final : public RuntimeMessageBase {
public:
    /// The answer carrying `status`.
    explicit RuntimeRegisterContextProviderRspMsg(OV_STATUSCODE status);
    /// Accepts identifier 1000 as a response (type 2) with at least 4 payload bytes.
    RuntimeRegisterContextProviderRspMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    OV_STATUSCODE getStatus() const { return m_status; }  ///< the registration's outcome

private:
    unsigned int getSerializedLength() const override { return 4; }

    OV_STATUSCODE m_status;
};

/// Asks the runtime service for the endpoint of the provider of a kind.
class OVRT_API FindContextProviderReqMsg final : public RuntimeMessageBase {
public:
    /// The request for kind `type`.
    explicit FindContextProviderReqMsg(CONTEXT_PROVIDER_TYPE type);
    /// Accepts identifier 1002 with at least 4 payload bytes, whatever the message type.
    FindContextProviderReqMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    CONTEXT_PROVIDER_TYPE getProviderType() const { return m_type; }  ///< the kind asked for

private:
    unsigned int getSerializedLength() const override { return 4; }

    CONTEXT_PROVIDER_TYPE m_type;
};

/// The runtime service's answer to a lookup: the provider's endpoint (INVALID_PORT: none).
class OVRT_API FindContextProviderRspMsg final : public RuntimeMessageBase {
public:
    /// The answer carrying `endpoint`.
    explicit FindContextProviderRspMsg(const Endpoint& endpoint);
    /// Accepts identifier 1002 as a response (type 2) with at least 4 payload bytes.
    FindContextProviderRspMsg(const IPC_MESSAGE& message, OV_STATUSCODE& status);

    std::shared_ptr<IPC_MESSAGE> GetIPCMessage() const override;
    const Endpoint& getEndpoint() const { return m_endpoint; }  ///< the provider's endpoint

private:
    unsigned int getSerializedLength() const override { return 4; }

    Endpoint m_endpoint;
};

}  // namespace OVRuntime

#if OVRT_OVER_C
#include "ovruntime/over_c/runtime_messages.h"
#endif
