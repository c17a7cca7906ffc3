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
    std::unique_ptr<VPNSharedState> stateBuffer;  // the record last read, or the initial one
    bool writer = false;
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
    INTER_PROCESS_ROLE role{};
    // Set by a destructor run from an observer on the reader thread: that thread then owns
    // this object, touches nothing of the reader once the observer returns, and frees it.
    std::atomic<bool> orphaned{false};
};
