/*
 * Gives the tool its Linux side: stop signals, the system log check, terminal tests, service
 * notification and timestamps. StopSignals blocks SIGINT and SIGTERM when constructed and later
 * takes them as pending signals, so it has to exist before other threads start, as the netmon
 * command arranges. The log check and the notifier each open a short-lived AF_UNIX datagram socket
 * per call and keep nothing between calls.
 */
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform.h"
#include "platform/foundation/error.h"
#include "stop_signals.h"

namespace ov::tool {

namespace {
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

// Blocked in the constructing thread, and so in every thread started after it; taken with
// sigtimedwait, so no handler runs inside the library's code.
StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Out of line for the Windows build, whose destructor removes its console handler.
StopSignals::~StopSignals() = default;  // NOLINT(performance-trivially-destructible)

bool StopSignals::Received() const {
    const sigset_t set = StopSet();
    // A zero time-out makes this a poll. A signal found is consumed, so a second call returns
    // false unless another has arrived.
    timespec none{0, 0};
    return sigtimedwait(&set, nullptr, &none) > 0;
}

bool StopSignals::Wait(std::chrono::milliseconds limit) const {
    const sigset_t set = StopSet();
    // Waits in steps of 100 ms and looks at the clock after each, so a limit of 250 ms ends at
    // about 300 ms. A limit of zero or less never expires. An interrupted wait counts as a step
    // without a signal.
    timespec step{0, 100 * 1000 * 1000};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (sigtimedwait(&set, nullptr, &step) > 0) return true;
        if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
}

namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

namespace {
// "" when a datagram socket listens at `path`, else the reason.
std::string SocketProblem(const std::string& path) {
    if (path.empty()) return "not set";
    sockaddr_un addr{};
    // Equality is refused too, which leaves room for the terminating zero that the cleared address
    // supplies.
    if (path.size() >= sizeof addr.sun_path) return "too long for a socket address";
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ov::platform::SystemErrorText(errno);
    // Connecting a datagram socket sends nothing, so the check leaves no record in the log.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return ok ? "" : ov::platform::SystemErrorText(error);
}
}  // namespace

std::optional<std::string> SystemLogUnreachable() {
    const std::string journal =
        GetEnvironment("OVRUNTIME_JOURNAL_SOCKET").value_or("/run/systemd/journal/socket");
    const std::string syslog = GetEnvironment("OVRUNTIME_SYSLOG_SOCKET").value_or("/dev/log");
    const std::string journalProblem = SocketProblem(journal);
    // One reachable socket is enough: syslog is tried only after the journal fails, and nullopt
    // means success.
    if (journalProblem.empty()) return std::nullopt;
    const std::string syslogProblem = SocketProblem(syslog);
    if (syslogProblem.empty()) return std::nullopt;
    return "journal socket " + journal + ": " + journalProblem + "; syslog socket " + syslog +
           ": " + syslogProblem;
}

std::string LoggerText(const std::string& utf8) {
    return utf8;
}

void SetEnvironment(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

void UseBinaryStandardStreams() {}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

// The notification protocol: one datagram of NAME=VALUE lines to the AF_UNIX socket named by
// $NOTIFY_SOCKET (a leading '@' names an abstract socket).
bool NotifyServiceManager(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    // Without a service manager there is nobody to tell, which counts as success.
    if (path == nullptr || *path == '\0') return true;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(path);
    if ((path[0] != '/' && path[0] != '@') || len >= sizeof to.sun_path) return false;
    std::memcpy(to.sun_path, path, len);
    if (path[0] == '@') to.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The length covers just the bytes used, since in an abstract name trailing zeros would count
    // as part of it: "@ab" gives the offset of sun_path plus 3.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), size);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

std::string TimestampNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char date[64];
    char zone[16];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[128];
    // Nanoseconds are cut to microseconds and padded to six digits: 1234567 becomes .001234.
    std::snprintf(text, sizeof text, "%s.%06ld%s", date, now.tv_nsec / 1000, zone);
    return text;
}

}  // namespace platform
}  // namespace ov::tool
