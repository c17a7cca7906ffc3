// log_probe SOURCE CATEGORY EVENT_ID LEVEL TEXT: installs the logger through the library's
// exported interface and writes one record of LEVEL (a number) whose message is TEXT, so that a
// test on the host can read what the system log received.
#include <cstdio>
#include <cstdlib>

#include "ovruntime/logger.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: log_probe SOURCE CATEGORY EVENT_ID LEVEL TEXT\n");
        return 2;
    }
    const auto category = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 10));
    const unsigned long eventId = std::strtoul(argv[3], nullptr, 10);
    const auto level = static_cast<LOGLEVEL>(std::strtol(argv[4], nullptr, 10));
    if (ILogger::Initialize(argv[1], category, eventId) != OV_S_OK) return 1;
    ILogger::Log(level, "LogProbe", "log_probe.cpp", 7, "%s", argv[5]);
    return 0;
}
