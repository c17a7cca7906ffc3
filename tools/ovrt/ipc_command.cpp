#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "ovruntime/ipc.h"

namespace po = boost::program_options;

namespace {

// Waits for the first link report of the client.
class PingCallback final : public IIPCCallback {
public:
    ~PingCallback() override = default;
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!state_) {
                state_ = state;
                at_ = std::chrono::steady_clock::now();
            }
        }
        cond_.notify_all();
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}

    // The first report and when it came, or nullopt at the deadline.
    std::optional<std::pair<IPC_CONN_STATE, std::chrono::steady_clock::time_point>> Wait(
        std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cond_.wait_until(lock, deadline, [this] { return state_.has_value(); }))
            return std::nullopt;
        return std::make_pair(*state_, at_);
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::optional<IPC_CONN_STATE> state_;
    std::chrono::steady_clock::time_point at_;
};

int RunPing(int argc, char** argv) {
    std::string identityText, portText, timeoutText = "3", asText = "3";
    po::options_description opts(
        "usage: ovrt ping IDENTITY [--port PORT] [--timeout S] [--as IDENTITY] [--json]\n\n"
        "Identify to the server of IDENTITY on 127.0.0.1 and report whether it accepts\n"
        "(with the round trip of the handshake), refuses, or does not answer.\n\noptions");
    opts.add_options()("help,h", "show this help")(
        "port", po::value(&portText), "the server's UDP port (default: the identity's port)")(
        "timeout", po::value(&timeoutText), "seconds to wait for an answer (default 3)")(
        "as", po::value(&asText), "the identity to present (default 3, the runtime client)")(
        "json", "print one JSON object");
    po::options_description hidden;
    hidden.add_options()("identity", po::value(&identityText));
    po::options_description all;
    all.add(opts).add(hidden);
    po::positional_options_description pos;
    pos.add("identity", 1);
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(pos).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("ping", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    const auto identity = ovrt::ParseDecimal(identityText, 0, 0x7FFFFFFF);
    if (!identity) return ovrt::UsageError("ping", "IDENTITY must be a decimal identity");
    if (*identity == IPC_IDENTITY_NONE)
        return ovrt::UsageError("ping", "identity 9 names no process");
    const auto as = ovrt::ParseDecimal(asText, 0, 0x7FFFFFFF);
    if (!as) return ovrt::UsageError("ping", "--as must be a decimal identity");
    const auto timeout = ovrt::ParseDecimal(timeoutText, 1, 300);
    if (!timeout) return ovrt::UsageError("ping", "--timeout must be 1 to 300 seconds");
    std::optional<std::int64_t> port;
    if (!portText.empty()) {
        port = ovrt::ParseDecimal(portText, 1, 65535);
        if (!port) return ovrt::UsageError("ping", "--port must be 1 to 65535");
    }
    const auto server = static_cast<IPC_IDENTITY>(*identity);
    const unsigned short serverPort =
        port ? static_cast<unsigned short>(*port) : IpcIdentityPort(server);
    if (serverPort == 0) {
        ovrt::PrintError("identity " + identityText + " has no known port; give --port");
        return ovrt::kExitUsage;
    }

    PingCallback callback;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(static_cast<IPC_IDENTITY>(*as), &callback, status, 65535);
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("cannot create the client", status);
        return ovrt::kExitFailed;
    }
    const auto start = std::chrono::steady_clock::now();
    status = client.ConnectAsync(server, -1, 0, serverPort);
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("cannot send the identification", status);
        return ovrt::kExitFailed;
    }
    const auto report = callback.Wait(start + std::chrono::seconds(*timeout));
    const std::string where =
        "identity " + identityText + " at 127.0.0.1:" + std::to_string(serverPort);
    const bool json = vm.count("json") != 0U;
    nlohmann::json out = {{"identity", *identity}, {"port", serverPort}};
    if (!report) {
        if (json) {
            out["result"] = "no answer";
            ovrt::PrintJsonLine(out);
        } else {
            std::cout << "no answer from " << where << " within " << *timeout << " s\n";
        }
        ovrt::PrintStatusError("ping", OV_E_TIMEOUT);
        return ovrt::kExitFailed;
    }
    if (report->first != IPC_CONNECTED) {
        if (json) {
            out["result"] = "refused";
            ovrt::PrintJsonLine(out);
        } else {
            std::cout << "refused by " << where << "\n";
        }
        return ovrt::kExitFailed;
    }
    const double ms = std::chrono::duration<double, std::milli>(report->second - start).count();
    if (json) {
        out["result"] = "connected";
        out["roundTripMs"] = ms;
        ovrt::PrintJsonLine(out);
    } else {
        std::ostringstream text;
        text.precision(3);
        text << std::fixed << ms;
        std::cout << "connected to " << where << " in " << text.str() << " ms\n";
    }
    client.Stop();  // ends the link with a reset before the process goes
    return ovrt::kExitOk;
}

const ovrt::Registrar kPing{
    {"ping", "ping IDENTITY [--port PORT]  identify to a server: connected, refused or no answer",
     RunPing}};

}  // namespace
