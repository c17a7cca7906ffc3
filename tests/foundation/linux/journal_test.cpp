// The system log as the journal and a syslog daemon receive it: real datagrams on sockets the
// test binds, read back through the journal's native protocol.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"
#include "support/log_capture.h"

namespace {

// Control characters other than the newline reach a syslog daemon in the #ooo form; the
// newline, plain text and UTF-8 pass unchanged.
TEST(SyslogFallback, EscapesControlCharacters) {
    ovtest::LogCapture sink(false);  // its socket stands in for the syslog socket
    ::setenv("OVRUNTIME_SYSLOG_SOCKET", sink.path().c_str(), 1);
    ::setenv("OVRUNTIME_JOURNAL_SOCKET", "/nonexistent/journal", 1);
    const ov::platform::SystemLog log("src\x1b]0;x\x07");
    ASSERT_TRUE(log.IsOpen());
    struct Case {
        std::string message;
        std::string sent;
    };
    const Case cases[] = {
        {"\x1b[31mred\x1b[0m", "#033[31mred#033[0m"},
        {"fake\r<11>Dec 24 10:00:00 sshd[1]: forged", "fake#015<11>Dec 24 10:00:00 sshd[1]: forged"},
        {"tab\there", "tab#011here"},
        {std::string("nul\0bell\x07", 9), "nul#000bell#007"},
        {"del\x7f|\x1f|\x01", "del#177|#037|#001"},
        {"two\nlines", "two\nlines"},
        {"plain # text, caf\xc3\xa9", "plain # text, caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        log.Write(ov::platform::LogPriority::Warning, 9, 99, 2, c.message);
        auto raw = sink.NextRaw();
        ASSERT_TRUE(raw) << c.sent;
        const std::string head = " src#033]0;x#007[" + std::to_string(::getpid()) +
                                 "]: [category=9 event=99] ";
        const std::size_t at = raw->find(head);
        ASSERT_NE(at, std::string::npos) << *raw;
        EXPECT_EQ(raw->substr(at + head.size()), c.sent);
    }
}

}  // namespace
