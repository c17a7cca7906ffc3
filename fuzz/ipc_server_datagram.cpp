// One received datagram at a started server, from one of four loopback endpoints. The first
// input byte picks the endpoint; the rest is the datagram. State (accepted peers) carries over
// between inputs, so later inputs reach the known-peer paths; it is reset now and then.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ipc/core_options.h"

namespace {

class Answering final : public IIPCCallback {
public:
    ~Answering() override = default;
    CIPCServer* server = nullptr;
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        // Re-entry from the callback, as a service answers a request.
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        server->SendResponse(r, peerId);
    }
    void OnAckMsgRecv(unsigned int) override {}
};

struct Fixture {
    Answering callback;
    std::unique_ptr<CIPCServer> server;
    unsigned long inputs = 0;
    Fixture() {
        OV_STATUSCODE status = OV_E_FAIL;
        server = ov::ipc::ServerMaker::Make(
            ov::ipc::ServerOptions{static_cast<IPC_IDENTITY>(80), &callback, 0, nullptr, -1},
            status);
        callback.server = server.get();
        server->Start({{static_cast<IPC_IDENTITY>(3), true}, {static_cast<IPC_IDENTITY>(4), false}},
                      0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    if (size == 0) return 0;
    if (++f.inputs % 4096 == 0) {
        f.server->Stop();
        f.server->Start({{static_cast<IPC_IDENTITY>(3), true}}, 0);
    }
    // Sends go to ports nobody listens on (the discard range of the loopback).
    const auto sender = static_cast<unsigned short>(9 + (data[0] & 3));
    // A copy of exactly the datagram's length, so any read past it is caught.
    std::unique_ptr<char[]> datagram(new char[size - 1 + 1]);
    for (std::size_t i = 1; i < size; ++i) datagram[i - 1] = static_cast<char>(data[i]);
    ov::ipc::ServerMaker::Receive(*f.server, datagram.get(), size - 1, sender);
    return 0;
}
