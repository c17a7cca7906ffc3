#pragma once
// Test support: receives the logger's real records, on either platform. The platform's
// LogSource (support/linux, support/win32) is set up first, then the process-wide logger is
// installed (which happens once per process; CTest runs every test case in a process of its
// own); reading, draining and waiting for a record are the same on both.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ovruntime/logger.h"
#include "support/log_record.h"
#include "support/waits.h"
#if defined(_WIN32)
#include "support/win32/log_source.h"
#else
#include "support/linux/log_source.h"
#endif

namespace ovtest {

class LogCapture : public LogSource {
public:
    // Sets up the source; with `install` also installs the logger under `source`.
    explicit LogCapture(bool install = true, const char* source = "ovtest",
                        unsigned short category = 3, unsigned long eventId = 77) {
        if (install) ILogger::Initialize(source, category, eventId);
    }

    // Every record that arrives until none comes for `quiet`.
    std::vector<LogRecord> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
        std::vector<LogRecord> out;
        while (auto r = Next(quiet)) out.push_back(std::move(*r));
        return out;
    }

    // Waits up to `wait` for a record whose text contains `needle`; records before it are dropped.
    // The bound is generous: a record is read as soon as it arrives, and a loaded machine (the
    // whole suite on two cores, under a sanitizer) can hold one back for seconds.
    std::optional<LogRecord> WaitFor(
        const std::string& needle,
        std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
        return NextAccepted(
            wait, [this](std::chrono::milliseconds left) { return Next(left); },
            [&](const LogRecord& r) { return r.message().find(needle) != std::string::npos; });
    }
};

}  // namespace ovtest
