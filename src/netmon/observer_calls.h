#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace OVRuntime::NetworkMonitor {

// Which observers are registered and which threads are inside one of their calls, so that a
// deregistration can promise that no call of the observer runs once it returns. A signal stops
// starting a slot once it is disconnected, but a call it has begun (on a notification or check
// thread) runs on: Remove waits for such calls, except those of its own thread (an observer
// deregistering itself from its call), which cannot be waited for.
class ObserverCalls {
public:
    void Add(const void* observer);
    // Forgets every registration of `observer`; returns once no call of it runs on another
    // thread. Calls that begin afterwards do nothing.
    void Remove(const void* observer);

    // Runs `call` when `observer` is registered, marked as under way on this thread meanwhile.
    template <typename Call>
    void Run(const void* observer, Call&& call) {
        if (!enter(observer)) return;
        struct Leave {
            ObserverCalls* calls;
            const void* observer;
            ~Leave() { calls->leave(observer); }
        } leave{this, observer};
        std::forward<Call>(call)();
    }

private:
    bool enter(const void* observer);
    void leave(const void* observer);

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<const void*> m_registered;                           // once per registration
    std::vector<std::pair<const void*, std::thread::id>> m_running;  // once per call under way
};

}  // namespace OVRuntime::NetworkMonitor
