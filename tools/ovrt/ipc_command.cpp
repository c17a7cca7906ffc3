#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "command.h"
#include "options.h"
#include "ovruntime/ipc.h"

namespace {

// Waits for the first link report of the client.
class PingCallback final : public IIPCCallback {
public:
    ~PingCallback() override = default;
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the first report counts. A later one, such as a state change caused by stopping
            // the client, must not replace the answer or its time.
            if (!m_state) {
                m_state = state;
                // The time is taken here and not in Wait, so the round trip leaves out the delay
                // in waking the waiting thread.
                m_at = std::chrono::steady_clock::now();
            }
        }
        m_cond.notify_all();
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}

    // The first report and when it came, or nullopt at the deadline.
    std::optional<std::pair<IPC_CONN_STATE, std::chrono::steady_clock::time_point>> Wait(
        std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a report that came before the wait began, which would otherwise be
        // missed, and wake-ups without a report.
        if (!m_cond.wait_until(lock, deadline, [this] { return m_state.has_value(); }))
            return std::nullopt;
        return std::make_pair(*m_state, m_at);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::optional<IPC_CONN_STATE> m_state;
    std::chrono::steady_clock::time_point m_at;
};

int RunPing(int argc, char** argv) {
    std::string identityText, portText, timeoutText = "3", asText = "3";
    ov::tool::Options opts(
        "ping", "ping IDENTITY [--port PORT] [--timeout S] [--as IDENTITY] [--json]",
        "Identify to the server of IDENTITY on 127.0.0.1 and report whether it accepts\n"
        "(with the round trip of the handshake), refuses, or does not answer.");
    opts.Positional("IDENTITY", identityText, "the server's IPC identity", true)
        .Value("--port", portText, "PORT", "the server's UDP port (default: the identity's port)")
        .Value("--timeout", timeoutText, "S",
               "seconds to wait for an answer, fractions allowed, at most 300 (default 3)")
        .Value("--as", asText, "IDENTITY",
               "the identity to present (default 3, the runtime client)")
        .Json();
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const auto identity = ov::tool::Identity("IDENTITY", identityText);
    if (identity == IPC_IDENTITY_NONE) throw ov::tool::UsageFailure("identity 9 names no process");
    const auto as = ov::tool::Identity("--as", asText);
    const double timeout = ov::tool::Seconds("--timeout", timeoutText, 300);
    const auto server = static_cast<IPC_IDENTITY>(identity);
    const unsigned short serverPort =
        opts.Given("--port")
            ? static_cast<unsigned short>(ov::tool::Decimal("--port", portText, 1, 65535))
            : IpcIdentityPort(server);
    if (serverPort == 0)
        throw ov::tool::UsageFailure("identity " + identityText +
                                     " has no known port; give --port");

    PingCallback callback;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(static_cast<IPC_IDENTITY>(as), &callback, status, 65535);
    if (status != OV_S_OK) ov::tool::Fail("cannot create the IPC client", status);
    const auto start = std::chrono::steady_clock::now();
    status = client.ConnectAsync(server, -1, 0, serverPort);
    if (status != OV_S_OK) ov::tool::Fail("cannot send the identification", status);
    const auto report =
        callback.Wait(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(timeout)));
    const std::string where =
        "identity " + identityText + " at 127.0.0.1:" + std::to_string(serverPort);
    const bool json = opts.JsonWanted();
    if (!report) {
        std::ostringstream seconds;
        seconds << timeout;  // 3, 0.5: as typed, without trailing zeros
        const std::string text = "no answer from " + where + " within " + seconds.str() + " s";
        if (!json) std::cout << text << "\n";
        ov::tool::Fail(text, OV_E_TIMEOUT);
    }
    if (report->first != IPC_CONNECTED) {
        client.Stop();
        if (json) ov::tool::Fail("refused by " + where, OV_E_FAIL);
        std::cout << "refused by " << where << "\n";
        return ov::tool::kExitFailed;
    }
    const double ms = std::chrono::duration<double, std::milli>(report->second - start).count();
    client.Stop();  // ends the link with a reset before the process goes
    if (json) {
        ov::tool::PrintJsonLine({{"identity", identity},
                                 {"port", serverPort},
                                 {"result", "connected"},
                                 {"roundTripMs", ms}});
    } else {
        std::ostringstream text;
        text.precision(3);
        text << std::fixed << ms;
        std::cout << "connected to " << where << " in " << text.str() << " ms\n";
    }
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kPing{
    {"ping", "ping IDENTITY [--port PORT]  identify to a server: connected, refused or no answer",
     RunPing}};

}  // namespace
