// The system log as the journal and a syslog daemon receive it: real datagrams on sockets the
// test binds, read back through the journal's native protocol.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"
#include "support/env.h"
#include "support/log_capture.h"

namespace {

std::string Hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", v);
    return buf;
}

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

// Every record carries the journal's source-position and thread fields beside its own; the
// record itself stays the MESSAGE field, whose newlines make it the binary length form.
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
    EXPECT_NE(raw->find("MESSAGE\n"), std::string::npos);  // sent in the binary form
    const ovtest::LogRecord r{ovtest::ParseJournalDatagram(*raw)};
    EXPECT_EQ(r.message(), "Function: OVRuntime::Worker::Run\nThread Id: 0x" + Hex(tid) +
                               "\nFile: worker.cpp\nLine: 314\n\nstep 2");
    EXPECT_EQ(r.fields.at("CODE_FILE"), "worker.cpp");
    EXPECT_EQ(r.fields.at("CODE_LINE"), "314");
    EXPECT_EQ(r.fields.at("CODE_FUNC"), "OVRuntime::Worker::Run");
    EXPECT_EQ(r.fields.at("TID"), std::to_string(tid));
    EXPECT_EQ(r.fields.at("OVRUNTIME_CATEGORY"), "3");
    EXPECT_EQ(r.fields.at("OVRUNTIME_EVENT_ID"), "77");
    EXPECT_EQ(r.priority(), 3);
}

// A '%' in a function or file name is text: it neither consumes the caller's arguments nor
// changes the record.
TEST(Journal, PercentInNamesIsNoDirective) {
    ovtest::LogCapture log;
    ILogger::Log(LOG_LEVEL_INFO, "op%d<%s>", "f%%i%n.cpp", 8, "v=%d %s", 5, "end");
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "op%d<%s>");
    EXPECT_NE(r->message().find("\nFile: f%%i%n.cpp\nLine: 8\n\n"), std::string::npos);
    EXPECT_EQ(r->text(), "v=5 end");
    EXPECT_EQ(r->fields.at("CODE_FUNC"), "op%d<%s>");
    EXPECT_EQ(r->fields.at("CODE_FILE"), "f%%i%n.cpp");

    // A function name with a newline travels in the binary form and comes back whole.
    ILogger::Log(LOG_LEVEL_INFO, "two\nlines", "x.cpp", 1, "n");
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fields.at("CODE_FUNC"), "two\nlines");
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
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const ovtest::ScopedEnv setting(
                "OVRUNTIME_LOG_LEVEL",
                c.setting != nullptr ? std::optional<std::string>(c.setting) : std::nullopt);
            ILogger::Initialize("levels", 0, 0);
            for (int level : {0, 1, 2, 7})
                ILogger::Log(static_cast<LOGLEVEL>(level), "f", "x.cpp", 1, "level %d", level);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        std::vector<std::string> texts;
        for (const auto& r : log.Drain()) texts.push_back(r.text());
        EXPECT_EQ(texts, c.texts) << name;
    }
}

}  // namespace
