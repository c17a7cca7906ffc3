#include <atomic>

#include "platform/foundation/system_log.h"
#include "platform/foundation/system_log_observer.h"

namespace ov::platform {
namespace {
// Atomic, so the observer can be swapped while other threads write records.
std::atomic<LoggedEventObserver> g_observer{nullptr};
}  // namespace

void SetLoggedEventObserver(LoggedEventObserver observer) {
    g_observer.store(observer);
}

void NotifyLoggedEventObserver(const LoggedEvent& event) {
    // One load serves both test and call, so a concurrent removal cannot turn the pointer null in
    // between.
    if (LoggedEventObserver o = g_observer.load()) o(event);
}

}  // namespace ov::platform
