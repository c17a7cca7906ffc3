#pragma once
// What the runtime service holds behind its public header: the IPC server of identity 2, whose
// callback it is, and the directory of context providers.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ovruntime/ipc.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/runtime_service.h"

namespace OVRuntime {

class CRuntimeService::Core final : public IIPCCallback {
public:
    Core(unsigned short port, OV_STATUSCODE& status, unsigned int keepaliveSeconds, EventSink sink);
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    OV_STATUSCODE Stop();
    unsigned short GetPort() const { return m_port; }
    std::size_t ConnectedClients() const;
    std::map<std::uint32_t, std::uint32_t> Directory() const;

private:
    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override;
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override;
    void OnAckMsgRecv(unsigned int messageId) override;

    void answerRegister(const IPC_MESSAGE& message, unsigned short peerId);
    void answerFind(const IPC_MESSAGE& message, unsigned short peerId);
    void respond(const RuntimeMessageBase& reply, unsigned short peerId);
    void emit(const std::string& line) const;

    std::unique_ptr<CIPCServer> m_server;  // made with the service's peer gate
    unsigned short m_port = 0;
    EventSink m_sink;
    mutable std::mutex m_directoryMutex;
    std::map<std::uint32_t, std::uint32_t> m_directory;
};

}  // namespace OVRuntime
