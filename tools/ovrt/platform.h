#pragma once
// What the tool needs from the system beneath it, apart from the library: signals, the console,
// the service manager's readiness protocol. linux/platform.cpp and win32/platform.cpp implement
// it (with stop_signals.h); nothing else in the tool includes a system header of either
// platform.
#include <optional>
#include <string>
#include <vector>

namespace ov::tool::platform {

// The command line as UTF-8 text (on Windows from the wide command line, whatever the code
// page; on Linux the bytes as given).
std::vector<std::string> Arguments(int argc, char** argv);

// UTF-8 text as the library's wide characters (UTF-32 on Linux, UTF-16 on Windows); nullopt
// when it is not UTF-8.
std::optional<std::wstring> Utf8ToWide(const std::string& text);

// An environment variable as the library reads it (on Windows the process's own block, which
// the C runtime's copy does not follow); nullopt when it is not set.
std::optional<std::string> GetEnvironment(const char* name);
// Sets one for this process and what it starts.
void SetEnvironment(const char* name, const std::string& value);

// A write to a pipe whose reader went away fails with an error instead of ending the process;
// each write's result is checked where it is made.
void IgnoreBrokenPipe();

// Standard input, output and error carry bytes unchanged (Windows would turn "\n" into
// "\r\n"), so the tool's output is the same on both platforms.
void UseBinaryStandardStreams();

// True when standard output is a terminal (a person watches it).
bool StdoutIsTerminal();
// True when standard input is a terminal (a person would have to type it).
bool StdinIsTerminal();

// Tells the service manager that started the process (systemd's $NOTIFY_SOCKET) about its
// state: "READY=1", "STOPPING=1", "STATUS=...". Nothing happens without one; false when there
// is one and the message could not be sent.
bool NotifyServiceManager(const std::string& state);

// Why the library's logger has nowhere to write, or nullopt when it has. On Linux: neither the
// journal's nor the syslog socket (the library's OVRUNTIME_JOURNAL_SOCKET and
// OVRUNTIME_SYSLOG_SOCKET, with its defaults) takes datagrams, probed as the logger probes
// them. On Windows the event log always takes a registered source's records.
std::optional<std::string> SystemLogUnreachable();

// UTF-8 text in the form the library's logger reads narrow text: UTF-8 on Linux, the ANSI code
// page on Windows (a character it lacks becomes its best fit or '?').
std::string LoggerText(const std::string& utf8);

// The local time now as ISO 8601 with microseconds and offset: 2026-12-24T10:33:33.123456+0000.
std::string TimestampNow();

}  // namespace ov::tool::platform
