// One received datagram at a client that has asked to connect. The first input byte picks
// whether it comes from the server's port; the rest is the datagram. The client reconnects
// whenever an input left it disconnected, so later inputs reach the connected paths.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ipc/core_options.h"

namespace {

class Quiet final : public IIPCCallback {
public:
    ~Quiet() override = default;
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
};

constexpr unsigned short kServerPort = 9;  // discard: nobody answers
constexpr auto kServer = static_cast<IPC_IDENTITY>(81);

struct Fixture {
    Quiet callback;
    std::unique_ptr<CIPCClient> client;
    Fixture() {
        OV_STATUSCODE status = OV_E_FAIL;
        client = ov::ipc::ClientMaker::Make(
            ov::ipc::ClientOptions{static_cast<IPC_IDENTITY>(3), &callback, 65535, true}, status);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    if (size == 0) return 0;
    bool connected = false;
    f.client->IsConnected(connected);
    if (!connected) {
        f.client->Stop();
        f.client->ConnectAsync(kServer, -1, 0, kServerPort);
    }
    const unsigned short sender =
        (data[0] & 1) != 0 ? kServerPort : static_cast<unsigned short>(kServerPort + 1);
    std::unique_ptr<char[]> datagram(new char[size - 1 + 1]);
    for (std::size_t i = 1; i < size; ++i) datagram[i - 1] = static_cast<char>(data[i]);
    ov::ipc::ClientMaker::Receive(*f.client, datagram.get(), size - 1, sender);
    return 0;
}
