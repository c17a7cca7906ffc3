// Test support (Windows): child processes by CreateProcessW, their pipes, a bounded wait and
// TerminateProcess. Under Wine the child is a process of the same prefix and wineserver.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <map>

#include "foundation/text_convert.h"
#include "support/child_process_native.h"

namespace ovtest::detail {

// Starts a child process with pipes on its standard streams and keeps the handles in one State
// until the destructor closes them. The constructor makes the pipes, builds the command line and
// environment block, then creates the process; a null process handle afterwards means that it did
// not start. Reading, writing and waiting work on these handles, and a null pipe handle stands for
// a stream that is absent or closed. The destructor closes handles but does not end the child, so
// a caller that wants it gone must call Kill first.
struct NativeProcess::State {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD pid = 0;
    HANDLE in = nullptr, out = nullptr, err = nullptr;
};

namespace {

void CloseIfOpen(HANDLE& h) {
    if (h != nullptr) ::CloseHandle(h);
    h = nullptr;
}

// One argument quoted as the C runtime splits a command line back into argv.
std::wstring QuoteArgument(const std::wstring& arg) {
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument must be quoted or it would vanish from the child's argv.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++slashes;
            ++i;
        }
        if (i == arg.size()) {
            q.append(slashes * 2, L'\\');
            break;
        }
        // Before a quote, n backslashes become 2n+1, the odd one escaping the quote: one backslash
        // and a quote become three backslashes and a quote. Before other characters they stay as
        // they are.
        q.append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        q.push_back(arg[i]);
    }
    q.push_back(L'"');
    return q;
}

// An environment block: this process's own (unless replaced), each addition replacing its name
// (names compare without case, as the system's do), sorted as the system keeps them.
std::wstring EnvironmentBlock(const ProcessOptions& options) {
    auto upper = [](std::wstring s) {
        for (wchar_t& c : s) c = static_cast<wchar_t>(::towupper(c));
        return s;
    };
    std::map<std::wstring, std::wstring> vars;  // by upper-case name: NAME=VALUE
    if (!options.replaceEnv) {
        wchar_t* all = ::GetEnvironmentStringsW();
        // The block is a run of null-terminated strings ended by an empty one, so each step skips
        // a string and its terminator.
        for (const wchar_t* e = all; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
            const std::wstring entry = e;
            const std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." names start with '='
            vars[upper(entry.substr(0, eq))] = entry;
        }
        if (all != nullptr) ::FreeEnvironmentStringsW(all);
    }
    for (const std::string& add : options.env) {
        const std::wstring entry = ov::foundation::Utf8ToWide(add);
        // The whole entry is replaced, name included: path=x displaces an inherited Path=..., as
        // both have the key PATH. Of two additions with one name the later wins.
        vars[upper(entry.substr(0, entry.find(L'=')))] = entry;
    }
    std::wstring block;
    for (const auto& [name, entry] : vars) {
        block += entry;
        block.push_back(L'\0');
    }
    // Entries bring their own terminators and this one ends the block: A=1 and B=2 give A=1, null,
    // B=2, null, null.
    block.push_back(L'\0');
    return block;
}

}  // namespace

NativeProcess::NativeProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : m_state(new State) {
    if (argv.empty()) return;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inR = nullptr, outW = nullptr, errW = nullptr;
    if (!::CreatePipe(&inR, &m_state->in, &inherit, 0) ||
        !::CreatePipe(&m_state->out, &outW, &inherit, 0) ||
        (options.captureStderr && !::CreatePipe(&m_state->err, &errW, &inherit, 0))) {
        // Handles of pipes that were not made are still null, so one loop cleans up whichever call
        // failed.
        for (HANDLE* h : {&inR, &outW, &errW, &m_state->in, &m_state->out, &m_state->err})
            CloseIfOpen(*h);
        return;
    }
    // The test's own ends are not inherited.
    for (HANDLE h : {m_state->in, m_state->out, m_state->err})
        if (h != nullptr) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    // The reading end goes before the child starts, so even its first write to standard output
    // finds no reader.
    if (options.stdoutClosed) CloseIfOpen(m_state->out);
    // With no writer left, the child meets the end of its input at once.
    if (!options.pipeStdin) CloseIfOpen(m_state->in);

    std::wstring command;
    for (const std::string& a : argv) {
        if (!command.empty()) command.push_back(L' ');
        command += QuoteArgument(ov::foundation::Utf8ToWide(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inR;
    startup.hStdOutput = outW;
    // Without capture the child shares this process's standard error, and its messages appear
    // among the test's own.
    startup.hStdError = errW != nullptr ? errW : ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const std::wstring program = ov::foundation::Utf8ToWide(argv[0]);
    const std::wstring dir = ov::foundation::Utf8ToWide(options.dir);
    std::wstring env = EnvironmentBlock(options);
    // Handle inheritance must be on for the child to get its pipe ends. The command line is passed
    // as a writable buffer because CreateProcessW may change it in place.
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, env.data(),
                         options.dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
        m_state->process = info.hProcess;
        m_state->thread = info.hThread;
        m_state->pid = info.dwProcessId;
    }
    // The child has its own copies by now. If outW or errW stayed open here, a read would never
    // see the end of the output after the child exits.
    CloseIfOpen(inR);
    CloseIfOpen(outW);
    CloseIfOpen(errW);
    if (m_state->process == nullptr) {
        CloseIfOpen(m_state->in);
        CloseIfOpen(m_state->out);
        CloseIfOpen(m_state->err);
    }
}

NativeProcess::~NativeProcess() {
    for (HANDLE* h :
         {&m_state->in, &m_state->out, &m_state->err, &m_state->thread, &m_state->process})
        CloseIfOpen(*h);
    delete m_state;
}

bool NativeProcess::started() const {
    return m_state->process != nullptr;
}

unsigned long NativeProcess::pid() const {
    return m_state->pid;
}

bool NativeProcess::hasStdout() const {
    return m_state->out != nullptr;
}

bool NativeProcess::hasStderr() const {
    return m_state->err != nullptr;
}

std::size_t NativeProcess::Read(bool fromStderr, char* into, std::size_t size) {
    DWORD n = 0;
    const HANDLE h = fromStderr ? m_state->err : m_state->out;
    // ReadFile fails with a broken pipe once the writers are gone, so end of output and a real
    // error both come back as 0.
    if (!::ReadFile(h, into, static_cast<DWORD>(size), &n, nullptr)) return 0;
    return n;
}

bool NativeProcess::Write(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        // WriteFile may take less than was offered, hence the loop; a write of zero bytes counts
        // as failure so that it cannot spin forever.
        if (m_state->in == nullptr ||
            !::WriteFile(m_state->in, data, static_cast<DWORD>(size), &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

void NativeProcess::CloseStdin() {
    CloseIfOpen(m_state->in);
}

int NativeProcess::Wait(std::chrono::milliseconds limit) {
    if (m_state->process == nullptr) return Process::kStillRunning;
    // A time-out and a failed wait give the same answer as a child that never started. The exit
    // code is read only after the process has ended.
    if (::WaitForSingleObject(m_state->process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return Process::kStillRunning;
    DWORD code = 0;
    ::GetExitCodeProcess(m_state->process, &code);
    return static_cast<int>(code);
}

void NativeProcess::Kill() {
    if (m_state->process == nullptr) return;
    // A child that has already ended keeps its own exit code. TerminateProcess returns before the
    // process is gone, so a bounded wait follows.
    if (::WaitForSingleObject(m_state->process, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(m_state->process, Process::kKilled);
    ::WaitForSingleObject(m_state->process, 30000);
}

// This stops the child's first thread alone; threads it has created run on. Windows counts
// suspensions, so each call needs its own Resume.
void NativeProcess::Suspend() {
    if (m_state->thread != nullptr) ::SuspendThread(m_state->thread);
}

void NativeProcess::Resume() {
    if (m_state->thread != nullptr) ::ResumeThread(m_state->thread);
}

void NativeProcess::Signal(int /*sig*/) {}

// A read under way cannot be ended from here; the tests that stop reading run on Linux only.
void NativeProcess::StopReadingStdout() {}

void NativeProcess::CloseStdout() {}

std::vector<std::string> OwnArguments() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; argv != nullptr && i < count; ++i)
        args.push_back(ov::foundation::WideToUtf8(argv[i]));
    // The array and its strings are one allocation, freed by a single call once the arguments are
    // copied.
    if (argv != nullptr) ::LocalFree(argv);
    return args;
}

std::string OwnPath() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The length excludes the terminator, and a failed call gives 0 and so an empty path.
    path.resize(n);
    return ov::foundation::WideToUtf8(path);
}

void ExitNow(int status) {
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace ovtest::detail
