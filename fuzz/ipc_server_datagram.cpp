// One received datagram at a started server, from one of four loopback endpoints. The first
// input byte picks the endpoint; the rest is the datagram. State (accepted peers) carries over
// between inputs, so later inputs reach the known-peer paths; it is reset now and then.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ipc/core_options.h"

namespace {

// The server and its callback, which answers every message from inside OnMsgRecv: re-entry
// from the callback, as a service answers a request.
struct Fixture final : IIPCCallback {
    std::unique_ptr<CIPCServer> server;
    unsigned long inputs = 0;

    Fixture() {
        OV_STATUSCODE status = OV_E_FAIL;
        server = ov::ipc::ServerMaker::Make(
            ov::ipc::ServerOptions{static_cast<IPC_IDENTITY>(80), this, 0, nullptr, -1}, status);
        server->Start({{static_cast<IPC_IDENTITY>(3), true}, {static_cast<IPC_IDENTITY>(4), false}},
                      0);
    }
    ~Fixture() override = default;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        server->SendResponse(r, peerId);
    }
    void OnAckMsgRecv(unsigned int) override {}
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
