// The system log as the journal and a syslog daemon receive it: real datagrams on sockets the
// test binds, read back through the journal's native protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/log_capture.h"

namespace {

// Control characters other than the newline reach a syslog daemon in the #ooo form; the
// newline, plain text and UTF-8 pass unchanged.
TEST(SyslogFallback, EscapesControlCharacters) {
    ovtest::LogCapture sink(false);  // its socket stands in for the syslog socket
    const ovtest::ScopedEnv syslog("OVRUNTIME_SYSLOG_SOCKET", sink.path());
    const ovtest::ScopedEnv journal("OVRUNTIME_JOURNAL_SOCKET", "/nonexistent/journal");
    const ov::platform::SystemLog log("src\x1b]0;x\x07");
    ASSERT_TRUE(log.IsOpen());
    struct Case {
        std::string message;
        std::string sent;
    };
    const Case cases[] = {
        {"\x1b[31mred\x1b[0m", "#033[31mred#033[0m"},
        {"fake\r<11>Dec 24 10:00:00 sshd[1]: forged",
         "fake#015<11>Dec 24 10:00:00 sshd[1]: forged"},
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
        const std::string head =
            " src#033]0;x#007[" + std::to_string(::getpid()) + "]: [category=9 event=99] ";
        const std::size_t at = raw->find(head);
        ASSERT_NE(at, std::string::npos) << *raw;
        EXPECT_EQ(raw->substr(at + head.size()), c.sent);
    }
}

// A socket of `type` bound at `path`, which may be longer than a socket address holds: it is
// bound by a relative name from inside its folder. -1 when it cannot be made.
int BoundSocket(const std::string& path, int type) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    const std::filesystem::path p(path);
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(p.parent_path());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, p.filename().c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    (type != SOCK_STREAM || ::listen(fd, 4) == 0);
    std::filesystem::current_path(back);
    if (!ok) ::close(fd);
    return ok ? fd : -1;
}

// Everything written to stderr while `run` runs.
std::string Stderr(const std::function<void()>& run) {
    char name[] = "/tmp/ovstderrXXXXXX";
    const int file = ::mkstemp(name);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    run();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(name);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(name);
    return text;
}

// A journal that cannot take the record sends it to syslog, whatever the reason: a stream socket,
// a plain file, a path longer than a socket address (refused with one warning), a journal that
// went away after the log was opened.
TEST(SyslogFallback, TakesWhatTheJournalCannot) {
    ovtest::LogCapture sink(false);  // its socket stands in for the syslog socket
    const std::string dir = std::filesystem::path(sink.path()).parent_path();
    const ovtest::ScopedEnv syslogSocket("OVRUNTIME_SYSLOG_SOCKET", sink.path());
    ovtest::ScopedEnv journalSocket("OVRUNTIME_JOURNAL_SOCKET", std::nullopt);
    const std::string deep = dir + "/" + std::string(100, 'd');
    std::filesystem::create_directory(deep);
    struct Case {
        const char* what;
        std::string journal;
        int socketType;  // 0: none made
        std::string warning;
    };
    const Case cases[] = {
        {"a stream socket", dir + "/stream", SOCK_STREAM, ""},
        {"a plain file", dir + "/file", 0, ""},
        {"a path of 108 bytes or more", deep + "/journal", SOCK_DGRAM,
         "ovruntime: OVRUNTIME_JOURNAL_SOCKET is " + std::to_string(deep.size() + 8) +
             " bytes long, more than a socket address holds (107); it is not used\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = c.socketType != 0 ? BoundSocket(c.journal, c.socketType) : -1;
        if (c.socketType == 0) std::ofstream(c.journal) << "x";
        ASSERT_TRUE(c.socketType == 0 || fd >= 0);
        journalSocket.Set(c.journal);
        const std::string said = Stderr([&] {
            const ov::platform::SystemLog log("fallback");
            const ov::platform::SystemLog again("fallback");  // warned once only
            ASSERT_TRUE(log.IsOpen());
            log.Write(ov::platform::LogPriority::Info, 1, 2, 4, c.what);
        });
        EXPECT_EQ(said, c.warning);
        const auto raw = sink.NextRaw();
        ASSERT_TRUE(raw);
        EXPECT_NE(raw->find(std::string("]: [category=1 event=2] ") + c.what), std::string::npos)
            << *raw;
        if (fd >= 0) ::close(fd);
        std::filesystem::remove(c.journal);
    }
    // The journal goes away while the log is open.
    const std::string gone = dir + "/gone";
    const int fd = BoundSocket(gone, SOCK_DGRAM);
    ASSERT_GE(fd, 0);
    journalSocket.Set(gone);
    const ov::platform::SystemLog log("fallback");
    ::close(fd);
    std::filesystem::remove(gone);
    log.Write(ov::platform::LogPriority::Info, 1, 2, 4, "after the journal");
    const auto raw = sink.NextRaw();
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->find("] after the journal"), std::string::npos) << *raw;
    std::filesystem::remove_all(deep);
}

// Every record carries the journal's source-position and thread fields beside its own; MESSAGE
// is the caller's text alone (the header would repeat those fields), and text with newlines
// travels in the binary length form.
TEST(Journal, SourcePositionAndThreadFields) {
    ovtest::LogCapture log(true, "ovtest", 3, 77);
    unsigned long tid = 0;
    std::thread worker([&tid] {
        tid = static_cast<unsigned long>(::gettid());
        ILogger::Log(LOG_LEVEL_ERROR, "OVRuntime::Worker::Run", "worker.cpp", 314, "step %d", 2);
    });
    worker.join();
    const auto raw = log.NextRaw();
    ASSERT_TRUE(raw);
    const ovtest::LogRecord r{ovtest::ParseJournalDatagram(*raw)};
    EXPECT_EQ(r.message(), "step 2");
    EXPECT_EQ(r.fields.at("CODE_FILE"), "worker.cpp");
    EXPECT_EQ(r.fields.at("CODE_LINE"), "314");
    EXPECT_EQ(r.fields.at("CODE_FUNC"), "OVRuntime::Worker::Run");
    EXPECT_EQ(r.fields.at("TID"), std::to_string(tid));
    EXPECT_EQ(r.fields.at("OVRUNTIME_CATEGORY"), "3");
    EXPECT_EQ(r.fields.at("OVRUNTIME_EVENT_ID"), "77");
    EXPECT_EQ(r.priority(), 3);

    ILogger::Log(LOG_LEVEL_INFO, "f", "x.cpp", 1, "two\n\nparagraphs");
    const auto multi = log.NextRaw();
    ASSERT_TRUE(multi);
    EXPECT_NE(multi->find("MESSAGE\n"), std::string::npos);
    EXPECT_EQ(ovtest::LogRecord{ovtest::ParseJournalDatagram(*multi)}.message(),
              "two\n\nparagraphs");
}

// A '%' in a function or file name is text: it neither consumes the caller's arguments nor
// changes the record.
TEST(Journal, PercentInNamesIsNoDirective) {
    ovtest::LogCapture log;
    ILogger::Log(LOG_LEVEL_INFO, "op%d<%s>", "f%%i%n.cpp", 8, "v=%d %s", 5, "end");
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "op%d<%s>");
    EXPECT_EQ(r->text(), "v=5 end");
    EXPECT_EQ(r->fields.at("CODE_FUNC"), "op%d<%s>");
    EXPECT_EQ(r->fields.at("CODE_FILE"), "f%%i%n.cpp");

    // A function name with a newline travels in the binary form and comes back whole.
    ILogger::Log(LOG_LEVEL_INFO, "two\nlines", "x.cpp", 1, "n");
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fields.at("CODE_FUNC"), "two\nlines");
}

// Installs the logger with OVRUNTIME_LOG_LEVEL set to args[0] (unset without one) and writes one
// record at each of the levels 0, 1, 2 and 7.
OVTEST_CHILD_ROLE(log_levels) {
    const ovtest::ScopedEnv setting(
        "OVRUNTIME_LOG_LEVEL", !args.empty() ? std::optional<std::string>(args[0]) : std::nullopt);
    ILogger::Initialize("levels", 0, 0);
    for (int level : {0, 1, 2, 7})
        ILogger::Log(static_cast<LOGLEVEL>(level), "f", "x.cpp", 1, "level %d", level);
    return 0;
}

// OVRUNTIME_LOG_LEVEL sets the lowest level written, read when the logger is installed (once a
// process, so each case runs in a child). A value the logger cannot read keeps every level and
// says so first.
TEST(Journal, LowestLevelSetting) {
    struct Case {
        const char* setting;  // nullptr: unset
        std::vector<std::string> texts;
    };
    auto warned = [](const std::string& value) {
        return "OVRUNTIME_LOG_LEVEL is '" + value +
               "', not info, warning or error: every level is written";
    };
    const Case cases[] = {
        {nullptr, {"level 0", "level 1", "level 2", "level 7"}},
        {"", {"level 0", "level 1", "level 2", "level 7"}},
        {"info", {"level 0", "level 1", "level 2", "level 7"}},
        {"warning", {"level 1", "level 2", "level 7"}},
        {"Warning", {"level 1", "level 2", "level 7"}},
        {"ERROR", {"level 2", "level 7"}},
        {"verbose", {warned("verbose"), "level 0", "level 1", "level 2", "level 7"}},
        {"warn", {warned("warn"), "level 0", "level 1", "level 2", "level 7"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.setting != nullptr ? c.setting : "(unset)";
        ovtest::LogCapture log(false);
        // The child's log goes to this capture's socket, named in the environment it inherits.
        ovtest::ChildProcess child("log_levels", c.setting != nullptr
                                                     ? std::vector<std::string>{c.setting}
                                                     : std::vector<std::string>{});
        ASSERT_EQ(child.Finish(), 0) << name;
        std::vector<std::string> texts;
        for (const auto& r : log.Drain()) texts.push_back(r.text());
        EXPECT_EQ(texts, c.texts) << name;
    }
}

}  // namespace
