#pragma once
// The server side of the round-trip benchmarks: a callback that answers every request at once
// with a response of the same identifier and payload, from the server's own callback.
#include "ovruntime/ipc.h"

namespace ovbench {

class Echo : public IIPCCallback {
public:
    ~Echo() override = default;
    IIPCServer* server = nullptr;  // set once the server is built, before any client connects
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        r.payloadLen = m.payloadLen;
        r.payload = m.payload;
        server->SendResponse(r, peerId);
        r.payload = nullptr;  // borrowed from the request
    }
    void OnAckMsgRecv(unsigned int) override {}
};

}  // namespace ovbench
