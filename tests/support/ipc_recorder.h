#pragma once
// Test support: a callback of an IPC server or client that keeps what it is told, for a test
// that waits for it. Only the public header is read, so the tests of the public interface (also
// in its form over C) use it as the library's own tests do.
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "ovruntime/ipc.h"
#include "support/event_queue.h"

namespace ovtest {

struct IpcEvent {
    enum Kind { State, Msg, Ack } kind = State;
    IPC_IDENTITY peer{};
    unsigned short peerId = 0;
    IPC_CONN_STATE state = IPC_DISCONNECTED;
    IPC_MESSAGE_TYPE type = IPC_MSG_INVALID;
    unsigned int messageId = 0;
    unsigned int notifyMask = 0;
    std::vector<unsigned char> payload;
};

// Records every callback. A test that acts on a message as well overrides OnMsgRecv and calls
// RecordMessage for what it still wants kept.
class IpcRecorder : public IIPCCallback {
public:
    ~IpcRecorder() override = default;

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        IpcEvent e;
        e.kind = IpcEvent::State;
        e.peer = peer;
        e.peerId = peerId;
        e.state = state;
        m_events.Push(std::move(e));
    }
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
        RecordMessage(m, peer, peerId);
    }
    void OnAckMsgRecv(unsigned int messageId) override {
        IpcEvent e;
        e.kind = IpcEvent::Ack;
        e.messageId = messageId;
        m_events.Push(std::move(e));
    }

    // The next event of `kind` (events of other kinds before it are kept), within `wait`.
    std::optional<IpcEvent> Next(IpcEvent::Kind kind,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        return m_events.NextMatching([kind](const IpcEvent& e) { return e.kind == kind; }, wait);
    }
    std::size_t Count(IpcEvent::Kind kind) const {
        return m_events.Count([kind](const IpcEvent& e) { return e.kind == kind; });
    }

protected:
    void RecordMessage(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) {
        IpcEvent e;
        e.kind = IpcEvent::Msg;
        e.peer = peer;
        e.peerId = peerId;
        e.type = m.type;
        e.messageId = m.messageId;
        e.notifyMask = m.notifyMask;
        if (m.payloadLen != 0) e.payload.assign(m.payload, m.payload + m.payloadLen);
        m_events.Push(std::move(e));
    }

private:
    EventQueue<IpcEvent> m_events;
};

}  // namespace ovtest
