#pragma once
// The transport engine shared by the server and the client: one UDP socket bound to
// 127.0.0.1, one event loop and the receiver thread that runs it. Every receive, every actual
// send, every timer and every callback happens on that thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"

namespace ov::ipc {

class CIPCCommonImpl {
public:
    using udp = boost::asio::ip::udp;

    CIPCCommonImpl(const CIPCCommonImpl&) = delete;
    CIPCCommonImpl& operator=(const CIPCCommonImpl&) = delete;
    virtual ~CIPCCommonImpl();

    // The port the socket is bound to; 0 when there is none.
    unsigned short BoundPort() const { return m_boundPort; }

    // For an owner destroyed from one of its own callbacks, on the receiver thread, which
    // cannot join itself: from now on no callback is made, the loop ends once the running
    // handler returns, and the thread then deletes this object. True when so (the owner lets
    // go of the object without deleting it); false on any other thread.
    bool AbandonOnReceiverThread();

protected:
    // `passedSocket`: a UDP socket already bound to 127.0.0.1 (one a service manager opened for
    // this process), taken in place of binding `port`; -1 for none.
    CIPCCommonImpl(IPC_IDENTITY identity, OV_STATUSCODE& status, unsigned short port,
                   std::intptr_t passedSocket = -1);

    // Called on the receiver thread for every non-empty datagram; `data` points into the
    // receive buffer and is valid only during the call.
    virtual void ProcessIncomingMessage(const char* data, std::size_t length,
                                        const udp::endpoint& sender);

    // Receiver thread, for a datagram that a waiting caller read while it held the socket
    // (Lead): `note` is what the caller's `take` said of it. The base version processes it as
    // if the loop had read it.
    virtual void ProcessHandedMessage(const char* data, std::size_t length,
                                      const udp::endpoint& sender, int note);

    OV_STATUSCODE SetupRecvSocketThread();
    void RecvThreadProc();
    void OnReceive(const boost::system::error_code& error, std::size_t bytes);

    // What a leading caller's `take` says of one datagram it read: the note the receiver thread
    // gets with it, and whether the caller must stop reading at once (the loop must see that
    // datagram before anything after it can be taken).
    struct Taking {
        int note = 0;
        bool stepDown = false;
    };
    // Caller thread that waits for an answer: while neither the loop nor another caller reads
    // the socket, reads it itself until `done()` or `until`, so that the answer reaches it
    // without another thread having to wake it. Each datagram read is offered to
    // `take(data, length, sender)` and then, in the order read, handed to the receiver thread
    // (ProcessHandedMessage), which reads the socket again only after those. False when the
    // socket could not be had (always where the loop keeps its own receive pending, see
    // ov::platform::kLoopReceivesInPlace); the caller then waits for the loop to hand it its
    // answer.
    template <typename Take, typename Done>
    bool Lead(std::chrono::steady_clock::time_point until, Take&& take, Done&& done);

    // The derived class calls this once it is fully built, with the callback it keeps:
    // receiving starts only then, so no datagram reaches a half-constructed object (datagrams
    // that arrive earlier wait in the socket). A construction that failed already (`status`)
    // stays failed; a null callback fails it, logged as `owner`'s, and closes the socket. With
    // `now` false the callback is checked but receiving waits for ReceiveFromNowOn.
    void StartReceiving(const IIPCCallback* callback, const char* owner, OV_STATUSCODE& status,
                        bool now = true);
    // Receiving starts now, for an object whose StartReceiving was told to wait (once only).
    void ReceiveFromNowOn();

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
    // The acknowledgement or reset of `received` (its seqNum, peerId and msgId), with `key` in
    // the reserved field: the link's key of the sender on a keyed link, else 0.
    void SendAckOrRstToPeer(IPC_TRANSPORT_MSG_TYPE type, const IPC_TRANSPORT_MSG& received,
                            const udp::endpoint& peer, std::uint16_t key = 0);
    // The answer to a heartbeat: `hdr` with the heartbeat's payload, typed as its
    // acknowledgement.
    void SendHeartbeatAck(IPC_TRANSPORT_HDR hdr, const unsigned char* payload,
                          const udp::endpoint& peer) {
        hdr.msgType = eHEARTBEAT_ACK;
        SendToPeer(hdr, payload, peer);
    }

    // Sends what was queued, closes the socket, stops the loop and joins the receiver thread.
    // Never called on the receiver thread. Derived classes call it in their own destructor, so
    // that the thread has ended before their members go.
    void Cleanup();

    bool OnReceiverThread() const { return std::this_thread::get_id() == m_recvThreadId.load(); }

    // Makes every later callback of the derived class go nowhere (receiver thread only).
    virtual void SilenceCallbacks() = 0;
    // Callbacks that go nowhere, for SilenceCallbacks.
    static IIPCCallback& NoCallbacks();

    std::atomic<bool> m_isInitialized{false};
    std::atomic<bool> m_isActive{false};
    IPC_IDENTITY m_identity;
    std::string m_ipAddress{"127.0.0.1"};
    unsigned short m_port = 0;
    std::thread m_recvThread;
    // Memory of the last send task run, for the next one. A task is allocated on a caller thread
    // and freed on the receiver thread, so the loop's own per-thread recycling never returns it
    // to the caller. Declared before the loop, so that it outlives the tasks the loop destroys.
    struct SpareTaskBlock {
        std::atomic<void*> block{nullptr};
        SpareTaskBlock() = default;
        SpareTaskBlock(const SpareTaskBlock&) = delete;
        SpareTaskBlock& operator=(const SpareTaskBlock&) = delete;
        ~SpareTaskBlock() { ::operator delete(block.load()); }
    } m_spareTaskBlock, m_spareResumeBlock;  // of send tasks, and of a leading caller's resume
    udp::endpoint m_senderEndpoint;
    std::unique_ptr<udp::socket> m_socket;
    boost::asio::io_context m_ioService{1};
    std::unique_ptr<char[]> m_recvBuffer;
    std::mutex m_startMutex;
    std::condition_variable m_startCond;
    bool m_isRecvThreadStarted = false;
    unsigned int m_keepaliveSeconds = 0;

private:
    // Reading: the loop waits for the socket to become readable, then reads it dry (drain);
    // a caller that leads reads it meanwhile instead. leadMutex guards the four fields below.
    void armReceive();
    void onReadable(const boost::system::error_code& error);
    // The loop's own receive completed (kLoopReceivesInPlace): the datagram is in recvBuffer.
    void onReceived(const boost::system::error_code& error, std::size_t bytes);
    void drain();
    void resume();
    bool beginLead();
    // Reads one datagram for the leading caller into leadBuffer, waiting until `until`.
    bool readForCaller(std::chrono::steady_clock::time_point until, std::size_t& length,
                       udp::endpoint& sender);
    void handOn(std::size_t length, const udp::endpoint& sender, const Taking& taking);
    void endLead();
    void runHanded();
    struct HandedDatagram {
        std::vector<char> bytes;
        udp::endpoint sender;
        int note = 0;
        bool barrier = false;  // the caller stepped down at it
    };
    std::mutex m_leadMutex;
    bool m_callerLeads = false;   // a caller reads the socket
    bool m_loopDraining = false;  // the receiver thread reads the socket
    bool m_loopWaiting = false;   // the loop's wait for readability (or its receive) is pending
    // Handed datagrams that made their caller step down and that the receiver thread has not
    // finished with: until it has, no caller reads, so nothing after them is acted on first.
    std::size_t m_barriersPending = 0;
    // Read by callers, for the receiver thread in order from handedHead on; the vector keeps
    // its room, so that handing on allocates nothing in steady use.
    std::vector<HandedDatagram> m_handed;
    std::size_t m_handedHead = 0;
    std::vector<std::vector<char>> m_spareBuffers;  // of handed datagrams, for reuse
    std::unique_ptr<char[]> m_leadBuffer;           // the leading caller's receive buffer

    struct SendTask;
    struct ResumeTask;
    template <typename Buffers>
    void sendNow(const Buffers& buffers, const udp::endpoint& peer);

    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{
        m_ioService.get_executor()};
    std::atomic<std::thread::id> m_recvThreadId{};
    bool m_abandoned = false;  // receiver thread only: it deletes this object as it ends
    // Shared by a caller thread while it sends on or reads the socket, exclusive to whoever
    // closes or destroys it; the receiver thread's own use needs it not, as closing happens
    // there.
    std::shared_mutex m_socketMutex;
    // Send tasks queued and not yet run: while there are any, a caller's datagram must queue
    // behind them so that one thread's datagrams leave in the order it sent them.
    std::atomic<std::size_t> m_queuedSends{0};
    unsigned short m_boundPort = 0;
    std::intptr_t m_passedSocket = -1;  // taken by SetupRecvSocketThread in place of a bind
};

template <typename Take, typename Done>
bool CIPCCommonImpl::Lead(std::chrono::steady_clock::time_point until, Take&& take, Done&& done) {
    if (OnReceiverThread()) return false;
    {
        const std::shared_lock<std::shared_mutex> socketLock(m_socketMutex);
        if (!beginLead()) return false;
    }
    try {
        std::size_t length = 0;
        udp::endpoint sender;
        while (!done()) {
            bool read = false;
            {
                // Held only while reading: `take` locks the waiters, whose owners lock this
                // to send.
                const std::shared_lock<std::shared_mutex> socketLock(m_socketMutex);
                read = m_socket && m_socket->is_open() && readForCaller(until, length, sender);
            }
            if (!read) break;
            if (length == 0) continue;  // an empty datagram is for no one
            const Taking taking = take(static_cast<const char*>(m_leadBuffer.get()), length,
                                       static_cast<const udp::endpoint&>(sender));
            handOn(length, sender, taking);
            if (taking.stepDown) break;
        }
    } catch (...) {
        endLead();
        throw;
    }
    endLead();
    return true;
}

}  // namespace ov::ipc
