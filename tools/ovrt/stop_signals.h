#pragma once
#include <chrono>

namespace ov::tool {

// The request to stop a long-running command: SIGINT or SIGTERM on Linux, taken synchronously
// by the waiting thread; Ctrl+C, Ctrl+Break or the console closing on Windows. Construct it
// before the library starts threads, so that none of them receives the signals. One per
// process.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();  // NOLINT(performance-trivially-destructible): Windows' removes its handler
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True when a stop was requested (and not yet taken by a Wait or Received).
    bool Received() const;
    // Waits up to `limit` for a stop request (forever when `limit` is not positive); true
    // when one came.
    bool Wait(std::chrono::milliseconds limit) const;
};

}  // namespace ov::tool
