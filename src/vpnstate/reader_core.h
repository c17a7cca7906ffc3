#pragma once
// The private state behind the VPN state reader and its base.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/signals2/signal.hpp>

#include "ovruntime/vpnstate.h"

class CInterModuleVPNStateReaderWriter::Core {
public:
    std::unique_ptr<CSharedMemory> sharedMemory;
    // Serialises every read into stateBuffer (a host's GetCurrentState and the reader thread's
    // reads) and the reader's swap of it with its current state, so GetCurrentState may be
    // called from any thread at any time. Lock order: readMutex, then the reader's
    // currentMutex, never the other way round; neither is held while observers run.
    std::mutex readMutex;
    std::unique_ptr<VPNSharedState> stateBuffer;  // the record last read, or the initial one
    bool writer = false;

    // Reads the region into stateBuffer; the caller holds readMutex. On failure `size` holds
    // the size the read asked for, for the log line.
    bool readLocked(unsigned int& size) {
        size = sizeof(VPNSharedState);
        return sharedMemory->ReadSharedMemory(size, stateBuffer.get());
    }
};

class CInterModuleVPNStateReader::ReaderCore {
public:
    std::thread thread;
    // Held by Start while it makes the thread and stores it; the thread takes it once first, so
    // that nothing it does (a destroy from an observer among it) meets Start half done.
    std::mutex startMutex;
    bool started = false;  // a thread was started (it stays so after Stop joined it)
    boost::signals2::signal<void()> changeSignal;
    std::unique_ptr<IProcessSync> changeEvent;
    std::atomic<bool> stop{false};
    // Guards currentState between the reader thread and hosts. A read lands in the base's state
    // buffer, which then trades places with the current state: one copy per read.
    std::mutex currentMutex;
    std::unique_ptr<VPNSharedState> currentState;
    // The region's write count of the record in currentState, kept apart from the region's
    // count of its last read: a host's GetCurrentState also reads, and must not make a write
    // the thread has not taken look taken. Only Start (before the thread) and the thread
    // touch it.
    std::uint32_t currentCount = 0;
    INTER_PROCESS_ROLE role{};
    // Set by a destructor run from an observer on the reader thread: that thread then owns
    // this object, touches nothing of the reader once the observer returns, and frees it.
    std::atomic<bool> orphaned{false};
};
