#pragma once
// The transport engine shared by the server and the client: one UDP socket bound to
// 127.0.0.1, one event loop and the receiver thread that runs it. Every receive, every actual
// send, every timer and every callback happens on that thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"

class CIPCCommonImpl {
public:
    using udp = boost::asio::ip::udp;

    CIPCCommonImpl(const CIPCCommonImpl&) = delete;
    CIPCCommonImpl& operator=(const CIPCCommonImpl&) = delete;
    virtual ~CIPCCommonImpl();

    // The port the socket is bound to; 0 when there is none.
    unsigned short BoundPort() const { return boundPort; }

protected:
    CIPCCommonImpl(IPC_IDENTITY identity, OV_STATUSCODE& status, unsigned short port);

    // Called on the receiver thread for every non-empty datagram; `data` points into the
    // receive buffer and is valid only during the call.
    virtual void ProcessIncomingMessage(const char* data, std::size_t length,
                                        const udp::endpoint& sender);

    OV_STATUSCODE SetupRecvSocketThread();
    void RecvThreadProc();
    void OnReceive(const boost::system::error_code& error, std::size_t bytes);

    // The derived class calls this once it is fully built: receiving starts only then, so no
    // datagram reaches a half-constructed object (datagrams that arrive earlier wait in the
    // socket).
    void StartReceiving();

    // Serialises `message` and hands it to the loop (sent at once when called on the receiver
    // thread). Returns payloadLen + 24, or 0 when nothing was queued.
    unsigned int SendMsgToPeer(const IPC_TRANSPORT_MSG& message, const udp::endpoint& peer);
    // The same for a header and a payload of hdr.payloadLen bytes held elsewhere: on the
    // receiver thread they go out as they are, from any other thread one copy is queued.
    unsigned int SendToPeer(const IPC_TRANSPORT_HDR& hdr, const unsigned char* payload,
                            const udp::endpoint& peer);
    // For a caller that then waits for the answer: the datagram leaves from the calling thread
    // at once, sparing the wake of the receiver thread before it can reach the peer. Datagrams
    // that other calls queued and that have not left yet go first (this one is then queued
    // behind them), and once Cleanup has begun it is queued, as SendToPeer would, so it is never
    // sent. The result is SendToPeer's.
    unsigned int SendToPeerNow(const IPC_TRANSPORT_HDR& hdr, const unsigned char* payload,
                               const udp::endpoint& peer);
    void SendAckOrRstToPeer(IPC_TRANSPORT_MSG_TYPE type, const IPC_TRANSPORT_MSG& received,
                            const udp::endpoint& peer);

    // Sends what was queued, closes the socket, stops the loop and joins the receiver thread.
    // Never called on the receiver thread. Derived classes call it in their own destructor, so
    // that the thread has ended before their members go.
    void Cleanup();

    bool OnReceiverThread() const { return std::this_thread::get_id() == recvThreadId.load(); }

    std::atomic<bool> isInitialized{false};
    std::atomic<bool> isActive{false};
    IPC_IDENTITY identity;
    std::string ipAddress{"127.0.0.1"};
    unsigned short port = 0;
    std::thread recvThread;
    // Memory of the last send task run, for the next one. A task is allocated on a caller thread
    // and freed on the receiver thread, so the loop's own per-thread recycling never returns it
    // to the caller. Declared before the loop, so that it outlives the tasks the loop destroys.
    struct SpareTaskBlock {
        std::atomic<void*> block{nullptr};
        SpareTaskBlock() = default;
        SpareTaskBlock(const SpareTaskBlock&) = delete;
        SpareTaskBlock& operator=(const SpareTaskBlock&) = delete;
        ~SpareTaskBlock() { ::operator delete(block.load()); }
    } spareTaskBlock;
    udp::endpoint senderEndpoint;
    std::unique_ptr<udp::socket> socket;
    boost::asio::io_context ioService{1};
    std::unique_ptr<char[]> recvBuffer;
    std::mutex startMutex;
    std::condition_variable startCond;
    bool isRecvThreadStarted = false;
    unsigned int keepaliveSeconds = 0;

private:
    void armReceive();
    struct SendTask;
    template <typename Buffers>
    void sendNow(const Buffers& buffers, const udp::endpoint& peer);

    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
        ioService.get_executor()};
    std::atomic<std::thread::id> recvThreadId{};
    // Held by a caller thread while it sends on the socket, and by whoever closes or destroys
    // the socket; the receiver thread's own sends need it not, as closing happens there.
    std::mutex socketMutex;
    // Send tasks queued and not yet run: while there are any, a caller's datagram must queue
    // behind them so that one thread's datagrams leave in the order it sent them.
    std::atomic<std::size_t> queuedSends{0};
    unsigned short boundPort = 0;
};
