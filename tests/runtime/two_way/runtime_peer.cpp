// The runtime service's protocol spoken through the library alone, with the tool's commands and
// output: `service [--port P]`, `register TYPE PORT [--service-port P]`, `find TYPE
// [--service-port P]`. The two-way wire test runs it as the Windows side while the tool has no
// Windows build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ovruntime/runtime.h"
#include "ovruntime/runtime_service.h"
#include "support/env.h"

namespace {

using namespace std::chrono_literals;
using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

int Usage() {
    std::cerr << "usage: runtime_peer service [--port P] | register TYPE PORT [--service-port P]"
                 " | find TYPE [--service-port P]\n";
    return 2;
}

bool Number(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out <= max;
}

// The runtime client, started and connected, or null after `wait`.
OrvantaRuntime* Connected(std::chrono::milliseconds wait) {
    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!rt.IsStarted()) {
        if (std::chrono::steady_clock::now() > end) return nullptr;
        if (rt.IsStopped()) OrvantaRuntime::GetInstance();
        std::this_thread::sleep_for(10ms);
    }
    return &rt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // The options after the positional arguments.
    int positional = 0;
    unsigned long values[2] = {0, 0};
    unsigned long port = 0;
    std::optional<ovtest::ScopedEnv> servicePort;  // for the whole run
    for (int i = 2; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--port") == 0 || std::strcmp(argv[i], "--service-port") == 0) &&
            i + 1 < argc) {
            if (!Number(argv[++i], 65535, port)) return Usage();
            if (std::strcmp(argv[i - 1], "--service-port") == 0)
                servicePort.emplace("OVRUNTIME_SERVICE_PORT", argv[i]);
        } else if (positional < 2 && Number(argv[i], 0xFFFFFFFFUL, values[positional])) {
            ++positional;
        } else {
            return Usage();
        }
    }
    if (command == "service" && positional == 0) {
        OV_STATUSCODE status = OV_E_FAIL;
        OVRuntime::CRuntimeService service(static_cast<unsigned short>(port), status);
        if (status != OV_S_OK) {
            std::cerr << "runtime_peer: no service: " << status << "\n";
            return 1;
        }
        std::cout << "runtime service listening on 127.0.0.1:" << service.GetPort() << std::endl;
        // Serves until it is ended, for at most two minutes.
        std::this_thread::sleep_for(120s);
        return 0;
    }
    if (command == "register" && positional == 2) {
        OrvantaRuntime* rt = Connected(5s);
        if (rt == nullptr) return 1;
        const auto type = static_cast<CONTEXT_PROVIDER_TYPE>(values[0]);
        const OV_STATUSCODE status =
            rt->RegisterContextProvider(type, Endpoint(static_cast<unsigned int>(values[1])));
        rt->Stop();
        if (status != OV_S_OK) {
            std::cerr << "runtime_peer: register failed: " << status << "\n";
            return 1;
        }
        std::cout << "registered type " << values[0] << " at port " << values[1] << std::endl;
        return 0;
    }
    if (command == "find" && positional == 1) {
        OrvantaRuntime* rt = Connected(5s);
        if (rt == nullptr) return 1;
        Endpoint found;
        const OV_STATUSCODE status =
            rt->FindContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(values[0]), found);
        rt->Stop();
        if (status != OV_S_OK) {
            std::cerr << "runtime_peer: find failed: " << status << "\n";
            return 1;
        }
        if (!found.isValid()) return 3;
        std::cout << found.port << std::endl;
        return 0;
    }
    return Usage();
}
