// The logger on Linux: the journal's own fields, an unreachable log, the syslog fallback, and the
// event source chosen by the executable's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/windows_logger.h"
#include "ovruntime/logger.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/log_capture.h"

namespace {

// The journal carries the record header's facts as fields of their own, and the process id
// (the facts on both builds: tests/foundation/logger_test.cpp).
TEST(Logger, JournalRecordHasTheHeaderAsFieldsAndTheProcessId) {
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
    EXPECT_EQ(r->fields.at("SYSLOG_PID"), std::to_string(::getpid()));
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
    EXPECT_EQ(ov::foundation::ImageToSourceTable().size(), 5u);
    for (const Case& c : cases)
        EXPECT_EQ(ov::foundation::EventSourceForImage(c.image, "own"), c.source);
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
        ovtest::Process run({exe.string(), "log", "--source", "given", "hello"});
        ASSERT_EQ(run.Finish(), 0) << c.name;
        auto r = log.Next();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), c.source) << c.name;
        EXPECT_EQ(r->text(), "hello");
        std::filesystem::remove(exe);
    }
}

}  // namespace
