#include "platform/foundation/system_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/settings.h"
#include "platform/foundation/error.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/system_log_observer.h"

namespace ov::platform {
namespace {

// A path that fits a socket address. A longer one could only be cut short, so it is refused
// when the setting is read, with one warning for the process on stderr (the log it names
// is what cannot take the warning).
bool UsableSocketPath(const char* setting, const std::string& path) {
    if (path.size() < sizeof(sockaddr_un::sun_path)) return !path.empty();
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        std::fprintf(stderr,
                     "ovruntime: %s is %zu bytes long, more than a socket address holds (%zu); "
                     "it is not used\n",
                     setting, path.size(), sizeof(sockaddr_un::sun_path) - 1);
    }
    return false;
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// Whether a datagram socket listens at `path`: a missing path, a stream socket or one this
// process may not write to is no log.
bool Reachable(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_un addr = Address(path);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Journal field in the native protocol: KEY=value for one line, the binary form (KEY, newline,
// 64-bit little-endian length, data) when the value holds a newline.
void AppendField(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    if (value.find('\n') == std::string_view::npos) {
        out.push_back('=');
        out.append(value);
    } else {
        out.push_back('\n');
        std::uint64_t n = value.size();
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        out.append(value);
    }
    out.push_back('\n');
}

// Syslog daemons take the datagram as text for terminals and plain files, so control characters
// other than the newline (which the record's layout is made of) are written as #ooo, the octal
// form those daemons use themselves: an escape sequence or a carriage return in a message can
// neither drive an operator's terminal nor forge the start of another line.
void AppendSyslogText(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F) {
            out.push_back('#');
            out.push_back(static_cast<char>('0' + ((b >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (b & 7)));
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

struct SystemLog::Impl {
    std::string source;
    std::string journalPath;  // empty: the journal is not used
    std::string syslogPath;   // empty: no syslog fallback
    int fd = -1;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
    void writeJournal(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
                      std::uint16_t eventType, std::string_view message,
                      const LogOrigin& origin) const;
    void writeSyslog(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
                     std::string_view message) const;
    // No error when sent, else the system's.
    std::error_code sendTo(const std::string& path, const std::string& datagram) const noexcept;
};

SystemLog::SystemLog(std::string sourceName)
    : m_source(std::move(sourceName)), m_impl(std::make_unique<Impl>()) {
    m_impl->source = m_source;
    const std::string journal = foundation::Setting(foundation::SettingId::JournalSocket);
    const std::string syslog = foundation::Setting(foundation::SettingId::SyslogSocket);
    // The journal when it takes datagrams; syslog when it does not, whatever the reason.
    if (UsableSocketPath("OVRUNTIME_JOURNAL_SOCKET", journal) && Reachable(journal))
        m_impl->journalPath = journal;
    if (UsableSocketPath("OVRUNTIME_SYSLOG_SOCKET", syslog) &&
        (!m_impl->journalPath.empty() || Reachable(syslog)))
        m_impl->syslogPath = syslog;
    if (m_impl->journalPath.empty() && m_impl->syslogPath.empty()) return;
    m_impl->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

SystemLog::~SystemLog() = default;

bool SystemLog::IsOpen() const {
    return m_impl->fd >= 0;
}

void SystemLog::Write(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
                      std::uint16_t eventType, std::string_view message,
                      const LogOrigin& origin) const noexcept {
    NotifyLoggedEventObserver({m_source, eventType, category, eventId, message});
    if (m_impl->fd < 0) return;
    try {
        if (!m_impl->journalPath.empty()) {
            m_impl->writeJournal(priority, category, eventId, eventType, message, origin);
        } else {
            m_impl->writeSyslog(priority, category, eventId, message);
        }
    } catch (...) {
        // Building the datagram can only fail for memory; the record is dropped.
    }
}

void SystemLog::Impl::writeJournal(LogPriority priority, std::uint16_t category,
                                   std::uint32_t eventId, std::uint16_t eventType,
                                   std::string_view message, const LogOrigin& origin) const {
    std::string d;
    d.reserve(message.size() + origin.file.size() + origin.function.size() + 320);
    // The caller's text alone: the record header's facts are fields of their own below.
    AppendField(d, "MESSAGE", message.substr(std::min(origin.messageOffset, message.size())));
    AppendField(d, "PRIORITY", std::to_string(static_cast<int>(priority)));
    AppendField(d, "SYSLOG_IDENTIFIER", source);
    AppendField(d, "SYSLOG_PID", std::to_string(::getpid()));
    AppendField(d, "OVRUNTIME_CATEGORY", std::to_string(category));
    AppendField(d, "OVRUNTIME_EVENT_ID", std::to_string(eventId));
    AppendField(d, "OVRUNTIME_EVENT_TYPE", std::to_string(eventType));
    // The journal's own fields for the source position, so journalctl can filter on them.
    if (!origin.file.empty()) AppendField(d, "CODE_FILE", origin.file);
    if (origin.line > 0) AppendField(d, "CODE_LINE", std::to_string(origin.line));
    if (!origin.function.empty()) AppendField(d, "CODE_FUNC", origin.function);
    AppendField(d, "TID",
                std::to_string(origin.threadId != 0 ? origin.threadId : CurrentThreadId()));
    const std::error_code error = sendTo(journalPath, d);
    // A journal that went away: the record goes to syslog whole. A full one drops it.
    if (error && error != std::errc::resource_unavailable_try_again &&
        error != std::errc::operation_would_block && error != std::errc::no_buffer_space &&
        !syslogPath.empty())
        writeSyslog(priority, category, eventId, message);
}

void SystemLog::Impl::writeSyslog(LogPriority priority, std::uint16_t category,
                                  std::uint32_t eventId, std::string_view message) const {
    constexpr int kFacilityUser = 1;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm tmNow {};
    ::localtime_r(&now, &tmNow);
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tmNow);
    std::string d = "<" + std::to_string(kFacilityUser * 8 + static_cast<int>(priority)) + ">";
    d += stamp;
    d += ' ';
    AppendSyslogText(d, source);
    d += "[" + std::to_string(::getpid()) + "]: [category=" + std::to_string(category) +
         " event=" + std::to_string(eventId) + "] ";
    AppendSyslogText(d, message);
    (void)sendTo(syslogPath, d);
}

std::error_code SystemLog::Impl::sendTo(const std::string& path,
                                        const std::string& datagram) const noexcept {
    if (path.empty()) return SystemError(ENOENT);
    const sockaddr_un addr = Address(path);
    // Non-blocking: a full socket loses this record rather than stalling the caller.
    const ssize_t n = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return n < 0 ? LastSystemError() : std::error_code();
}

}  // namespace ov::platform
