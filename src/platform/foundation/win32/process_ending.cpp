// The DLL's own entry point. MinGW-w64's DllMainCRTStartup calls DllMain before it runs the
// DLL's atexit list (its static destructors) on DLL_PROCESS_DETACH, so the flag set here is seen
// by every destructor of that detach.
#include <windows.h>

#include <atomic>

#include "platform/foundation/process_ending.h"

namespace {

std::atomic<bool> g_processEnding{false};

}  // namespace

bool ov::platform::ProcessIsEnding() noexcept {
    return g_processEnding.load(std::memory_order_acquire);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);

// Linked into a program with the archive it has no effect: only a DLL's start-up code calls it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved argument on detach means the process is ending, not being unloaded
    // from by FreeLibrary.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        g_processEnding.store(true, std::memory_order_release);
    return TRUE;
}
