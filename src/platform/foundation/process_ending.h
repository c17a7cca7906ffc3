#pragma once

namespace ov::platform {

// Whether the process is terminating with this library still loaded, so that teardown run
// from the library's unload must not wait for its own threads.
//
// Windows: true from the moment the DLL receives DLL_PROCESS_DETACH with a non-null reserved
// argument (ExitProcess, or a return from main). By then the system has ended every other
// thread of the process, often inside a lock or before signalling what a join waits for; the
// DLL's static destructors, which the C runtime runs after DllMain on that same detach, must
// then leave their threads and objects to the system rather than join or wait. A FreeLibrary
// (reserved argument null) keeps it false: the threads still run and the teardown stays
// orderly.
// Linux: always false. exit() runs the destructors with every thread still alive.
bool ProcessIsEnding() noexcept;

}  // namespace ov::platform
