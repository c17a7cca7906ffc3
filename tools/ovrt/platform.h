#pragma once
// What the tool needs from the system beneath it, apart from the library: signals, the console,
// the service manager's readiness protocol. platform_linux.cpp and platform_win32.cpp implement
// it; nothing else in the tool includes a system header of either platform.

namespace ovrt::platform {

// A write to a pipe whose reader went away fails with an error instead of ending the process;
// each write's result is checked where it is made.
void IgnoreBrokenPipe();

// True when standard output is a terminal (a person watches it).
bool StdoutIsTerminal();

}  // namespace ovrt::platform
