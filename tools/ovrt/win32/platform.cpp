#include <windows.h>
// after windows.h, whose types they use
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/text_convert.h"
#include "platform.h"
#include "platform/foundation/code_page.h"
#include "stop_signals.h"

namespace ov::tool {

namespace {

// The console's control events arrive on a thread of their own; the waiting thread takes them
// from here.
struct StopState {
    std::mutex lock;
    std::condition_variable cv;
    bool requested = false;
};

StopState& State() {
    static StopState state;
    return state;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            StopState& s = State();
            {
                // The flag changes under the lock so that a waiter cannot miss it between testing
                // the predicate and going to sleep.
                const std::lock_guard<std::mutex> guard(s.lock);
                s.requested = true;
            }
            s.cv.notify_all();
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() {
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

bool StopSignals::Received() const {
    StopState& s = State();
    const std::lock_guard<std::mutex> guard(s.lock);
    const bool was = s.requested;
    s.requested = false;
    return was;
}

bool StopSignals::Wait(std::chrono::milliseconds limit) const {
    StopState& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    const auto requested = [&s] { return s.requested; };
    // A limit of zero or less waits without end, and the comma expression then yields true. With a
    // positive limit the result is the flag's state at the deadline, so false means the time ran
    // out.
    const bool came = limit.count() > 0 ? s.cv.wait_for(guard, limit, requested)
                                        : (s.cv.wait(guard, requested), true);
    s.requested = false;
    return came;
}

namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    // The wide command line is used only if it splits into as many arguments as the runtime's
    // argv; otherwise argv is returned in its own encoding.
    if (wide == nullptr || n != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(ov::foundation::WideToUtf8(wide[i]));
    ::LocalFree(wide);
    return out;
}

std::optional<std::string> SystemLogUnreachable() {
    return std::nullopt;
}

std::string LoggerText(const std::string& utf8) {
    const std::optional<std::wstring> wide = Utf8ToWide(utf8);
    // Text that cannot be converted, or that converts to nothing, is returned as the original
    // UTF-8 rather than lost.
    if (!wide || wide->empty()) return utf8;
    std::string ansi = ov::platform::WideToAnsi(*wide);
    return ansi.empty() ? utf8 : ansi;
}

void SetEnvironment(const char* name, const std::string& value) {
    const std::optional<std::wstring> wname = Utf8ToWide(name);
    const std::optional<std::wstring> wvalue = Utf8ToWide(value);
    if (wname && wvalue) ::SetEnvironmentVariableW(wname->c_str(), wvalue->c_str());
}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error already.
void IgnoreBrokenPipe() {}

// In the default text mode the runtime turns each written \n into \r\n and drops the \r on
// reading, which would alter binary data.
void UseBinaryStandardStreams() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool StdoutIsTerminal() {
    return ::_isatty(::_fileno(stdout)) != 0;
}

// A console only: _isatty also says yes for NUL, which scripts give as an empty input.
bool StdinIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// No service manager speaks this protocol on Windows.
bool NotifyServiceManager(const std::string&) {
    return true;
}

std::string TimestampNow() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = ::GetTimeZoneInformation(&zone);
    long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    // The sign is taken before the bias is made positive. With Bias -60 and DaylightBias -60 in
    // summer, the sum is -120, so the sign is '+', and 120 / 60 and 120 % 60 print as +0200.
    const char sign = bias > 0 ? '-' : '+';  // the bias is UTC minus local time
    if (bias < 0) bias = -bias;
    char text[64];
    // The clock gives milliseconds only, so three fixed zeros pad the fraction to six digits: 7 ms
    // prints as .007000.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u000%c%02ld%02ld", t.wYear,
                  t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, sign, bias / 60,
                  bias % 60);
    return text;
}

}  // namespace platform
}  // namespace ov::tool
