#pragma once
// Shared pieces of the IPC tests: a callback that records what it is told, a server callback
// that echoes, and a raw client's handshake; the raw socket and the datagram builders come from
// the test-support library.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"
#include "support/datagram.h"
#include "support/event_queue.h"
#include "support/udp_peer.h"
#include "support/waits.h"

namespace ipctest {

using namespace std::chrono_literals;
using namespace ov::ipc;
using ovtest::Bytes;
using ovtest::Datagram;
using ovtest::Header;
using ovtest::IdentRecord;
using ovtest::kLoopback;
using ovtest::Record;
using ovtest::WaitUntil;
using RawPeer = ovtest::UdpPeer;

struct Event {
    enum Kind { State, Msg, Ack } kind = State;
    IPC_IDENTITY peer{};
    unsigned short peerId = 0;
    IPC_CONN_STATE state = IPC_DISCONNECTED;
    IPC_MESSAGE_TYPE type = IPC_MSG_INVALID;
    unsigned int messageId = 0;
    unsigned int notifyMask = 0;
    Bytes payload;
};

// Records every callback; an optional hook runs inside OnMsgRecv (on the receiver thread).
class Recorder : public IIPCCallback {
public:
    ~Recorder() override = default;
    using Hook = std::function<void(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short)>;
    // Installs a hook that OnMsgRecv runs instead of recording.
    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(m_);
        hook_ = std::move(hook);
    }

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        Event e;
        e.kind = Event::State;
        e.peer = peer;
        e.peerId = peerId;
        e.state = state;
        push(std::move(e));
    }
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(m_);
            hook = hook_;
        }
        if (hook) {
            hook(m, peer, peerId);
            return;
        }
        Event e;
        e.kind = Event::Msg;
        e.peer = peer;
        e.peerId = peerId;
        e.type = m.type;
        e.messageId = m.messageId;
        e.notifyMask = m.notifyMask;
        if (m.payloadLen != 0) e.payload.assign(m.payload, m.payload + m.payloadLen);
        push(std::move(e));
    }
    void OnAckMsgRecv(unsigned int messageId) override {
        Event e;
        e.kind = Event::Ack;
        e.messageId = messageId;
        push(std::move(e));
    }

    // The next event of `kind` (events of other kinds before it are kept), within `wait`.
    std::optional<Event> Next(Event::Kind kind, std::chrono::milliseconds wait = 3000ms) {
        return events_.NextMatching([kind](const Event& e) { return e.kind == kind; }, wait);
    }
    std::size_t Count(Event::Kind kind) {
        return events_.Count([kind](const Event& e) { return e.kind == kind; });
    }

private:
    void push(Event e) { events_.Push(std::move(e)); }
    std::mutex m_;  // hook_
    Hook hook_;
    ovtest::EventQueue<Event> events_;
};

// A connected raw client of `server`: sends the identification request, reads the ack and
// the answer and, as a client does, acknowledges an acceptance with its new identifier.
// Returns the assigned peer identifier (0 when refused).
inline std::uint16_t IdentifyRaw(const RawPeer& raw, unsigned short serverPort,
                                 std::uint32_t identity, std::uint32_t mask = 0xFFFFFFFF,
                                 bool acknowledge = true) {
    raw.SendTo(serverPort,
               Datagram(7, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, IdentRecord(0, identity, mask)));
    auto ack = raw.Recv();
    auto rsp = raw.Recv();
    if (!ack || !rsp) throw std::runtime_error("no identification answer");
    const ov::ipc::IPC_IDENTIFICATION_INFO r = Record(*rsp);
    if (r.identity == IPC_IDENTITY_NONE) return 0;
    if (acknowledge)
        raw.SendTo(serverPort, Datagram(Header(*rsp).seqNum, r.peerId, ov::ipc::eACK_MSG, 0, 0));
    return r.peerId;
}

// A server callback that answers every request with a response of the same identifier and
// payload, from OnMsgRecv on the receiver thread.
class Echo : public IIPCCallback {
public:
    ~Echo() override = default;
    std::atomic<IIPCServer*> server{nullptr};
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<long> requests{0};

    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        (state == IPC_CONNECTED ? connected : disconnected) += 1;
    }
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        if (m.type != IPC_MSG_REQUEST || server == nullptr) return;
        ++requests;
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        r.payloadLen = m.payloadLen;
        r.payload = m.payload;  // borrowed for the call, handed back below
        server.load()->SendResponse(r, peerId);
        r.payload = nullptr;
    }
    void OnAckMsgRecv(unsigned int) override {}
};

}  // namespace ipctest
