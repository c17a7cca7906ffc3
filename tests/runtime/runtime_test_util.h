#pragma once
// Shared pieces of the runtime tests: the process's log book and the runtime service played by
// hand over the test-support library's raw UDP socket.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc_message.h"
#include "support/datagram.h"
#include "support/env.h"
#include "support/event_queue.h"
#include "support/log_capture.h"
#include "support/udp_peer.h"
#include "support/waits.h"

namespace rttest {

using namespace std::chrono_literals;
using ipctest::MakeMessage;
using ovtest::Bytes;
using ovtest::GetU32;
using ovtest::U32;
using ovtest::UdpEndpoint;
using ovtest::WaitUntil;
using Datagram = ovtest::WireDatagram;

// The logger's records, read as they come by a thread of their own: the kernel queues only a
// few datagrams on a local socket, and the logger drops what does not fit.
class LogBook {
public:
    LogBook() : reader_([this] { run(); }) {}
    ~LogBook() {
        stop_ = true;
        reader_.join();
    }
    LogBook(const LogBook&) = delete;
    LogBook& operator=(const LogBook&) = delete;

    // The first record after the last match whose text contains `needle`, within `wait`.
    // The positions below are touched only under the queue's lock (its WaitUntil and With).
    std::optional<ovtest::LogRecord> WaitFor(const std::string& needle,
                                             std::chrono::milliseconds wait = 10000ms) {
        std::optional<ovtest::LogRecord> found;
        const auto scan = [&](const auto& records) {
            for (; scanned_ < records.size(); ++scanned_) {
                if (records[scanned_].text().find(needle) != std::string::npos) {
                    found = records[scanned_];
                    cursor_ = ++scanned_;
                    return true;
                }
            }
            return false;
        };
        if (!records_.WaitUntil(scan, wait))
            records_.With([&](const auto&) { scanned_ = cursor_; });
        return found;
    }
    // Number of records so far whose text contains `needle`, after `quiet` without news.
    std::size_t Count(const std::string& needle, std::chrono::milliseconds quiet = 300ms) {
        std::this_thread::sleep_for(quiet);
        return records_.With([&](const auto& records) {
            std::size_t n = 0;
            for (std::size_t i = mark_; i < records.size(); ++i)
                if (records[i].text().find(needle) != std::string::npos) ++n;
            return n;
        });
    }
    std::string Dump() {
        return records_.With([&](const auto& records) {
            std::string out;
            for (std::size_t i = 0; i < records.size(); ++i)
                out += std::to_string(i) + ": " + records[i].text() + "\n";
            return out + "cursor " + std::to_string(cursor_) + " scanned " +
                   std::to_string(scanned_);
        });
    }
    // Count and WaitFor look only at records from here on.
    void Mark() {
        records_.With([&](const auto& records) { mark_ = cursor_ = scanned_ = records.size(); });
    }

private:
    void run() {
        while (!stop_) {
            auto r = capture_.Next(50ms);
            if (!r) continue;
            // Empty the socket before taking the lock: a burst must not find it full.
            std::vector<ovtest::LogRecord> batch;
            batch.push_back(std::move(*r));
            while (auto more = capture_.Next(0ms)) batch.push_back(std::move(*more));
            for (auto& b : batch) records_.Push(std::move(b));
        }
    }

    ovtest::LogCapture capture_;
    ovtest::EventQueue<ovtest::LogRecord> records_;
    std::size_t cursor_ = 0, scanned_ = 0, mark_ = 0;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The logger is installed once per process, so every test of the process shares one book.
inline LogBook& Logs() {
    static LogBook book;
    return book;
}

// Transport types of the datagram header, by their short names here.
constexpr std::uint32_t kIdentReq = ov::ipc::eIDENTIFICATION_REQ;
constexpr std::uint32_t kIdentRsp = ov::ipc::eIDENTIFICATION_RSP;
constexpr std::uint32_t kAck = ov::ipc::eACK_MSG;
constexpr std::uint32_t kRst = ov::ipc::eRST_MSG;
constexpr std::uint32_t kReq = ov::ipc::eREQ_MSG;
constexpr std::uint32_t kRsp = ov::ipc::eRSP_MSG;

// The raw socket, reading and writing whole datagrams.
class RawPeer : public ovtest::UdpPeer {
public:
    using UdpPeer::SendTo;
    using UdpPeer::UdpPeer;

    void SendTo(const Datagram& d, const UdpEndpoint& to) const { SendTo(to, d.Encode()); }

    // The next datagram within `wait` (one that does not parse is skipped).
    std::optional<Datagram> Receive(std::chrono::milliseconds wait = 3000ms) const {
        UdpEndpoint from;
        std::optional<Datagram> d;
        const auto received = ovtest::NextAccepted(
            wait, [&](std::chrono::milliseconds left) { return Recv(left, &from); },
            [&](const Bytes& bytes) {
                d = Datagram::Decode(bytes);
                return d.has_value();
            });
        if (!received) return std::nullopt;
        d->from = from;
        return d;
    }

    // The next datagram of `type`, skipping others.
    std::optional<Datagram> ReceiveType(std::uint32_t type,
                                        std::chrono::milliseconds wait = 3000ms) const {
        return ovtest::NextAccepted(
            wait, [this](std::chrono::milliseconds left) { return Receive(left); },
            [type](const Datagram& d) { return d.msgType == type; });
    }
};

// The runtime service played by hand: accepts identification, then answers as told.
class FakeService {
public:
    static constexpr std::uint16_t kPeerId = 0x1234;

    FakeService() = default;

    // Waits for the client's identification request and returns it (not answered yet).
    std::optional<Datagram> AwaitIdentification() {
        auto d = sock.ReceiveType(kIdentReq);
        if (d) client = d->from;
        return d;
    }
    // Acknowledges `request` and accepts it (identity 2), or refuses it (identity 9).
    void AnswerIdentification(const Datagram& request, bool accept = true) {
        Datagram ack;
        ack.seqNum = request.seqNum;
        ack.msgType = kAck;
        sock.SendTo(ack, client);
        Datagram rsp = request;
        rsp.msgType = kIdentRsp;
        rsp.seqNum = static_cast<std::uint16_t>(request.seqNum + 1);
        const ov::ipc::IPC_IDENTIFICATION_INFO asked = ovtest::Record(request.Encode());
        rsp.payload = ovtest::IdentRecord(accept ? kPeerId : 0, accept ? 2 : 9, asked.notifyMask,
                                          asked.reserved);
        sock.SendTo(rsp, client);
    }
    // Identification accepted in one go.
    bool Accept() {
        auto d = AwaitIdentification();
        if (!d) return false;
        AnswerIdentification(*d);
        return true;
    }
    // The next request of the client, acknowledged.
    std::optional<Datagram> AwaitRequest(std::chrono::milliseconds wait = 3000ms) {
        auto d = sock.ReceiveType(kReq, wait);
        if (!d) return d;
        Datagram ack;
        ack.seqNum = d->seqNum;
        ack.peerId = d->peerId;
        ack.msgId = d->msgId;
        ack.msgType = kAck;
        sock.SendTo(ack, client);
        return d;
    }
    void Respond(std::uint32_t msgId, Bytes payload) {
        Datagram rsp;
        rsp.msgType = kRsp;
        rsp.msgId = msgId;
        rsp.payload = std::move(payload);
        sock.SendTo(rsp, client);
    }
    void Reset() {
        Datagram rst;
        rst.msgType = kRst;
        sock.SendTo(rst, client);
    }

    RawPeer sock;
    // The runtime client takes the service's port from this setting when it starts.
    ovtest::ScopedEnv servicePort{"OVRUNTIME_SERVICE_PORT", std::to_string(sock.port())};
    UdpEndpoint client{};
};

// A client's callback that records the states of its link; the other events it ignores.
class StateLink : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        states.Push(state);
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
    // Connected (or not) after at least `minChanges` reports.
    bool Wait(bool want, std::size_t minChanges = 1) {
        return states.WaitUntil(
            [&](const auto& s) {
                const bool connected = !s.empty() && s.back() == IPC_CONNECTED;
                return connected == want && s.size() >= minChanges;
            },
            3s);
    }
    ovtest::EventQueue<IPC_CONN_STATE> states;
};

}  // namespace rttest
