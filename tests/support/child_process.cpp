// Test support: the portable half of child processes (see child_process.h): output gathered by
// one reader thread per pipe, lines taken with bounded waits, and the role dispatch.
#include "support/child_process.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "support/child_process_native.h"
#include "support/waits.h"

namespace ovtest {

namespace {

// RoleCommand puts this prefix before the role's name and RoleDispatch strips it again, so both
// sides of the restart must use the same text.
constexpr char kRoleFlag[] = "--ov-child-role=";
constexpr char kFrameworkBanner[] = "Running main() from ";

// Roles register from static initialisers in other source files, whose order is unspecified. A
// function-local static is built on first use, so the map exists for whichever comes first.
std::map<std::string, ChildRoleBody>& Roles() {
    static std::map<std::string, ChildRoleBody> roles;
    return roles;
}

// Runs the role named on the command line, if any, when the tests are about to start: every
// static initialiser (and so every role's registration) has run by then, the framework's own
// flags are parsed, and no test has printed anything.
class RoleDispatch : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest& /*unit*/) override {
        const std::vector<std::string> argv = detail::OwnArguments();
        for (std::size_t i = 1; i < argv.size(); ++i) {
            if (argv[i].rfind(kRoleFlag, 0) != 0) continue;
            // sizeof counts the terminating null, hence the minus one: 17 - 1 = 16 characters are
            // dropped, and "--ov-child-role=writer" gives "writer". The arguments after the flag
            // go to the role; those before it do not.
            const std::string name = argv[i].substr(sizeof kRoleFlag - 1);
            const std::vector<std::string> args(argv.begin() + static_cast<long>(i) + 1,
                                                argv.end());
            const auto role = Roles().find(name);
            // Status 2 stands for an unknown role and 3 for an escaped std::exception. A role may
            // return the same numbers itself; only the line on stderr tells them apart.
            int status = 2;
            if (role == Roles().end()) {
                std::fprintf(stderr, "no child role '%s' in this program\n", name.c_str());
            } else {
                try {
                    status = role->second(args);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "child role '%s': %s\n", name.c_str(), e.what());
                    status = 3;
                }
            }
            std::fflush(stdout);
            std::fflush(stderr);
            // The framework's exit handlers and the tests' static objects belong to a test run.
            detail::ExitNow(status);
        }
    }
};

// The framework takes ownership of an appended listener, so nothing here deletes it.
bool AddDispatch() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RoleDispatch);
    return true;
}

}  // namespace

bool RegisterChildRole(const char* name, ChildRoleBody body) {
    // The static makes the first registration add the listener and later ones skip it, however
    // many roles the program has. A name registered twice keeps the later body.
    static const bool dispatch = AddDispatch();
    (void)dispatch;
    Roles()[name] = body;
    return true;
}

std::optional<std::string> ReadParentLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void TellParent(const std::string& line) {
    // Standard output on a pipe is normally block-buffered, so without the flush the parent could
    // wait for a line still held in this process.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Lines that differ are read and dropped, so a later ReadParentLine will not see them.
bool AwaitParentLine(const std::string& line) {
    for (;;) {
        const auto got = ReadParentLine();
        if (!got) return false;
        if (*got == line) return true;
    }
}

std::string SelfPath() {
    return detail::OwnPath();
}

Process::Process(std::vector<std::string> argv, ProcessOptions options)
    : m_native(std::make_unique<detail::NativeProcess>(argv, options)) {
    // A stream without a reader keeps its initial ended = true, so Line() returns nothing at once
    // instead of waiting out its limit.
    if (!m_native->started()) return;
    if (m_native->hasStdout()) StartReader(m_out, false);
    if (m_native->hasStderr()) StartReader(m_err, true);
}

Process::~Process() {
    if (m_native->started() && m_native->Wait(std::chrono::milliseconds(0)) == kStillRunning)
        m_native->Kill();
    if (m_native->started()) m_native->Wait(std::chrono::seconds(30));
    // The readers use m_native and the streams, and destroying a joinable std::thread terminates
    // the program, so they are joined before any member goes.
    JoinReaders();
}

void Process::StartReader(Stream& s, bool isErr) {
    // Set before the thread starts; otherwise Line() could still see the initial true and give up
    // before any output arrived.
    s.ended = false;
    s.reader = std::thread([this, &s, isErr] {
        char buf[4096];
        for (;;) {
            const std::size_t n = m_native->Read(isErr, buf, sizeof buf);
            // The lock is taken only after the blocking Read returns, so Line() and out() can work
            // while the child is silent.
            const std::lock_guard<std::mutex> guard(s.mutex);
            if (n == 0) {
                s.ended = true;
                s.changed.notify_all();
                return;
            }
            s.text.append(buf, n);
            s.changed.notify_all();
        }
    });
}

void Process::JoinReaders() {
    for (Stream* s : {&m_out, &m_err})
        if (s->reader.joinable()) s->reader.join();
}

bool Process::started() const {
    return m_native->started();
}

unsigned long Process::pid() const {
    return m_native->pid();
}

bool Process::Write(const std::string& text) {
    return m_native->Write(text.data(), text.size());
}

void Process::CloseStdin() {
    m_native->CloseStdin();
}

void Process::CloseStdout() {
    // The reader is stopped and joined before the pipe is closed, so that it never reads from a
    // handle already closed.
    m_native->StopReadingStdout();
    if (m_out.reader.joinable()) m_out.reader.join();
    m_native->CloseStdout();
}

std::optional<std::string> Process::Line(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_out.mutex);
    std::optional<std::string> line;
    // The predicate itself takes the line, under the lock. It runs before the first wait and once
    // more at the timeout, so a line already buffered is returned even with a zero limit. With
    // "ready\nrel" it returns "ready" and moves consumed from 0 to 6; "rel" stays until its
    // newline comes. Text that ends without a newline is never returned as a line, but out() has
    // it.
    m_out.changed.wait_for(lock, limit, [&] {
        for (;;) {
            const std::size_t nl = m_out.text.find('\n', m_out.consumed);
            if (nl == std::string::npos) return m_out.ended;
            line = m_out.text.substr(m_out.consumed, nl - m_out.consumed);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            const bool first = m_out.consumed == 0;
            m_out.consumed = nl + 1;
            if (first && m_skipFrameworkBanner && line->rfind(kFrameworkBanner, 0) == 0) {
                // Without the reset, the banner would be returned if no further line came before
                // the end or the timeout.
                line.reset();
                continue;
            }
            return true;
        }
    });
    return line;
}

// Lines passed over are consumed: a later Line() will not return them, though out() still holds
// them.
bool Process::WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
    return NextAccepted(
               limit, [this](std::chrono::milliseconds left) { return Line(left); },
               [&](const std::string& got) { return got == line; })
        .has_value();
}

int Process::Wait(std::chrono::milliseconds limit) {
    if (!m_native->started()) return kStillRunning;
    return m_native->Wait(limit);
}

int Process::Finish(std::chrono::milliseconds limit) {
    if (!m_native->started()) return kStillRunning;
    // A child blocked reading its input sees the end of it and can finish by itself.
    m_native->CloseStdin();
    int status = m_native->Wait(limit);
    // The status is kept from before the kill, so the caller gets kStillRunning rather than
    // kKilled.
    if (status == kStillRunning) {
        m_native->Kill();
        m_native->Wait(std::chrono::seconds(30));
    }
    // Once the readers have ended, out() and err() hold everything that was read.
    JoinReaders();
    return status;
}

void Process::Kill() {
    if (!m_native->started()) return;
    m_native->Kill();
}

void Process::Suspend() {
    m_native->Suspend();
}

void Process::Resume() {
    m_native->Resume();
}

void Process::Signal(int sig) {
    m_native->Signal(sig);
}

std::string Process::out() const {
    // The reader may be appending at this moment, so a copy is made under the lock.
    const std::lock_guard<std::mutex> guard(m_out.mutex);
    return m_out.text;
}

std::string Process::err() const {
    const std::lock_guard<std::mutex> guard(m_err.mutex);
    return m_err.text;
}

namespace {

std::vector<std::string> RoleCommand(const std::string& role, std::vector<std::string> args) {
    std::vector<std::string> argv = {SelfPath(), kRoleFlag + role};
    for (std::string& a : args) argv.push_back(std::move(a));
    return argv;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& role, std::vector<std::string> args,
                           ProcessOptions options)
    : Process(RoleCommand(role, std::move(args)), std::move(options)) {
    // The base constructor has already started the reader, but only Line() looks at this flag, and
    // nobody can call it before construction ends.
    m_skipFrameworkBanner = true;
}

}  // namespace ovtest
