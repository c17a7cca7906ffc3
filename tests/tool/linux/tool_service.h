#pragma once
// Test support: `ovrt service` on a free port, and the port its first line reports.
#include <gtest/gtest.h>

#include <string>

#include "support/tool_process.h"

namespace ovtest {

// `ovrt service --port 0`, with --events when `events`.
inline Spawn ServiceOnFreePort(bool events) {
    Spawn s;
    s.args = {"service", "--port", "0"};
    if (events) s.args.push_back("--events");
    return s;
}

// The port of the first line, "runtime service listening on 127.0.0.1:PORT"; empty, with a
// test failure, when the service printed another line or none.
inline std::string ListeningPort(ToolProcess& service) {
    const std::string prefix = "runtime service listening on 127.0.0.1:";
    const auto first = service.Line();
    if (!first || first->rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "the service's first line: " << first.value_or("(none)");
        return {};
    }
    return first->substr(prefix.size());
}

}  // namespace ovtest
