#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/windows_logger.h"
#include "ovruntime/logger.h"
#include "support/env.h"
#include "support/log_capture.h"

namespace {

TEST(Logger, RecordLayoutAndFields) {
    ovtest::LogCapture log(true, "ovtest", 3, 77);
    ILogger::Log(LOG_LEVEL_WARNING, "OVRuntime::Demo::Run", "demo.cpp", 42, "value %d of %s", 5,
                 "six");
    auto r = log.Next();
    ASSERT_TRUE(r);
    // The journal's MESSAGE is the text; the header's facts are fields.
    EXPECT_EQ(r->message(), "value 5 of six");
    EXPECT_EQ(r->fields.at("CODE_FUNC"), "OVRuntime::Demo::Run");
    EXPECT_EQ(r->fields.at("TID"), std::to_string(::gettid()));
    EXPECT_EQ(r->fields.at("CODE_FILE"), "demo.cpp");
    EXPECT_EQ(r->fields.at("CODE_LINE"), "42");
    EXPECT_EQ(r->priority(), 4);
    EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), "ovtest");  // test_foundation is not in the table
    EXPECT_EQ(r->fields.at("OVRUNTIME_CATEGORY"), "3");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_ID"), "77");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_TYPE"), "2");
    EXPECT_EQ(r->fields.at("SYSLOG_PID"), std::to_string(::getpid()));
}

TEST(Logger, LevelsMapToPriorities) {
    ovtest::LogCapture log;
    struct Case {
        int level;
        int priority;
        unsigned short type;
    };
    for (const Case& c :
         {Case{0, 6, 4}, Case{1, 4, 2}, Case{2, 3, 1}, Case{7, 3, 1}, Case{-1, 3, 1}}) {
        ILogger::Log(static_cast<LOGLEVEL>(c.level), "f", "x.cpp", 1, "level %d", c.level);
        auto r = log.Next();
        ASSERT_TRUE(r) << c.level;
        EXPECT_EQ(r->priority(), c.priority) << c.level;
        EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_TYPE"), std::to_string(c.type));
    }
}

TEST(Logger, DroppedBeforeInitializeAndFirstInitializeWins) {
    ovtest::LogCapture log(false);
    ILogger::Log(LOG_LEVEL_ERROR, "f", "x.cpp", 1, "before");
    EXPECT_FALSE(log.Next(std::chrono::milliseconds(200)));

    EXPECT_EQ(ILogger::Initialize("first", 5, 500), OV_S_OK);
    EXPECT_EQ(ILogger::Initialize("second", 6, 600), OV_S_OK);
    ILogger::Log(LOG_LEVEL_ERROR, "f", "x.cpp", 1, "after");
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "after");
    EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), "first");
    EXPECT_EQ(r->fields.at("OVRUNTIME_CATEGORY"), "5");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_ID"), "500");
}

TEST(Logger, UnreachableLogIsInstalledAndSilent) {
    const ovtest::ScopedEnv journal("OVRUNTIME_JOURNAL_SOCKET", "/nonexistent/journal");
    const ovtest::ScopedEnv syslog("OVRUNTIME_SYSLOG_SOCKET", "/nonexistent/log");
    EXPECT_EQ(ILogger::Initialize("nowhere", 0, 0), OV_S_OK);
    ILogger::Log(LOG_LEVEL_ERROR, "f", "x.cpp", 1, "dropped %d", 1);  // must not crash
    SUCCEED();
}

TEST(Logger, FallsBackToSyslogSocket) {
    ovtest::LogCapture sink(false);  // its socket stands in for the syslog socket
    const ovtest::ScopedEnv syslog("OVRUNTIME_SYSLOG_SOCKET", sink.path());
    const ovtest::ScopedEnv journal("OVRUNTIME_JOURNAL_SOCKET", "/nonexistent/journal");
    ILogger::Initialize("fallback", 9, 99);
    ILogger::Log(LOG_LEVEL_WARNING, "Fn", "x.cpp", 3, "via syslog");
    auto raw = sink.NextRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->rfind("<12>", 0), 0u) << *raw;  // facility user, severity warning
    const std::string expected =
        " fallback[" + std::to_string(::getpid()) + "]: [category=9 event=99] Function: Fn\n";
    EXPECT_NE(raw->find(expected), std::string::npos) << *raw;
    EXPECT_NE(raw->find("\n\nvia syslog"), std::string::npos);
}

TEST(ImageToSource, ExactKeysWithOrWithoutExe) {
    struct Case {
        const wchar_t* image;
        const char* source;
    };
    const Case cases[] = {
        {L"velkor.exe", "brisvane"},
        {L"velkor", "brisvane"},
        {L"lumetrix", "lumetrix"},
        {L"brisvane", "brisvane"},
        {L"quillmoor.exe", "tarnhold"},
        {L"tarnhold", "tarnhold"},
        {L"Velkor.exe", "own"},
        {L"VELKOR", "own"},
        {L"velkor.ex", "own"},
        {L"ovrt", "own"},
        {L"", "own"},
    };
    EXPECT_EQ(ov::ImageToSourceTable().size(), 5u);
    for (const Case& c : cases) EXPECT_EQ(ov::EventSourceForImage(c.image, "own"), c.source);
}

// A real process whose executable is named after a table key registers the table's source.
TEST(ImageToSource, RunningExecutableChoosesTheSource) {
    const std::filesystem::path tool = OVRT_TOOL_PATH;
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the ovrt tool first";
    ovtest::LogCapture log(false);
    const auto dir = std::filesystem::path(log.path()).parent_path();
    struct Case {
        const char* name;
        const char* source;
    };
    for (const Case& c : {Case{"velkor", "brisvane"}, Case{"Velkor", "given"}}) {
        const auto exe = dir / c.name;
        std::filesystem::copy_file(tool, exe, std::filesystem::copy_options::overwrite_existing);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(exe.c_str(), c.name, "log", "--source", "given", "hello", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        auto r = log.Next();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), c.source) << c.name;
        EXPECT_EQ(r->text(), "hello");
        std::filesystem::remove(exe);
    }
}

}  // namespace
