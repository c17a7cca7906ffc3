// Test support (Linux): child processes by posix_spawn (a fork and exec that is safe from a
// process with threads), their pipes, a bounded wait and SIGKILL.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/child_process_native.h"

// Starts a child with its streams on pipes and keeps this side's pipe ends, the pid and the exit
// status in State. The constructor hands the child its ends and closes this process's copies of
// them, so that end of file and broken pipes show up on the other side. Signal and Wait share the
// stored status: once Wait has reaped the child, Signal does nothing. The destructor merely closes
// descriptors, so Wait or Kill has to reap the child before it.
extern char** environ;

namespace ovtest::detail {

// A pid of -1 means that no child was started, and a descriptor of -1 that it is closed or was
// never opened.
struct NativeProcess::State {
    pid_t pid = -1;
    int status = Process::kStillRunning;  // once reaped
    int in = -1, out = -1, err = -1;
    int stopOut[2] = {-1, -1};  // readable once stdout is no longer read
};

namespace {

// Takes the descriptor by reference and resets it to -1, so a repeated close cannot hit a number
// that has since been reused.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The environment: this process's own (unless replaced), each addition replacing its name.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    if (!options.replaceEnv)
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& add : options.env) {
        // The name keeps its '=', so that adding "PATH=x" removes "PATH=..." but leaves
        // "PATHS=..." alone. Additions are expected as NAME=VALUE; of two with the same name the
        // later one wins.
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(add);
    }
    return env;
}

}  // namespace

NativeProcess::NativeProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : m_state(new State) {
    if (argv.empty()) return;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps this process's pipe ends out of the children. A child that inherited the
    // write end of its own stdin would never see the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        (options.captureStderr && ::pipe2(err, O_CLOEXEC) != 0)) {
        for (int* p : {in, out, err}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
        return;
    }
    // A stdout nobody reads is closed before the child starts, so its very first write meets a
    // broken pipe: closed later, that write could land in the pipe's buffer first.
    if (options.stdoutClosed) CloseFd(out[0]);
    if (!options.pipeStdin) CloseFd(in[1]);  // an empty input

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 do not carry close-on-exec, so they survive the exec. Without
    // captureStderr the child shares this process's stderr.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.captureStderr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored SIGPIPE would stay ignored across the exec. The flag is needed as well: without
    // it the set of defaults has no effect.
    if (options.defaultSigpipe) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }
    // The pointers are collected once all the strings are in place, and the strings must stay
    // alive and unmoved until posix_spawn returns.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // The first argument is used as a path, without a search of PATH. After a failure the pid's
    // content is unspecified, hence the reset.
    if (::posix_spawn(&m_state->pid, cargv[0], &actions, &attr, cargv.data(), cenv.data()) != 0)
        m_state->pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While this process still held out[1] or err[1], a Read would never meet the end of the pipe,
    // even after the child's exit.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    m_state->in = in[1];
    m_state->out = out[0];
    m_state->err = err[0];
    // If this pipe cannot be made, reads of stdout still work, but StopReadingStdout has no
    // effect.
    if (m_state->out >= 0 && ::pipe2(m_state->stopOut, O_CLOEXEC) != 0)
        m_state->stopOut[0] = m_state->stopOut[1] = -1;
    if (m_state->pid < 0) {
        CloseFd(m_state->in);
        CloseFd(m_state->out);
        CloseFd(m_state->err);
    }
}

NativeProcess::~NativeProcess() {
    CloseFd(m_state->stopOut[0]);
    CloseFd(m_state->stopOut[1]);
    CloseFd(m_state->in);
    CloseFd(m_state->out);
    CloseFd(m_state->err);
    delete m_state;
}

bool NativeProcess::started() const {
    return m_state->pid > 0;
}

unsigned long NativeProcess::pid() const {
    return static_cast<unsigned long>(m_state->pid);
}

bool NativeProcess::hasStdout() const {
    return m_state->out >= 0;
}

bool NativeProcess::hasStderr() const {
    return m_state->err >= 0;
}

// Needs a stream that is open: poll skips a negative descriptor and has no timeout here. Errors
// other than an interruption also return 0, just like the end of the pipe.
std::size_t NativeProcess::Read(bool fromStderr, char* into, std::size_t size) {
    const int fd = fromStderr ? m_state->err : m_state->out;
    const int stop = fromStderr ? -1 : m_state->stopOut[0];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(p, stop >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        // Checked before the read, so output still waiting in the pipe is left there. The stop
        // byte is never consumed, which keeps this true for later calls.
        if (stop >= 0 && p[1].revents != 0) return 0;
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

void NativeProcess::StopReadingStdout() {
    if (m_state->stopOut[1] >= 0) (void)!::write(m_state->stopOut[1], "x", 1);
}

// Call it when no Read of stdout is under way: Read works on its own copy of the descriptor
// number, which may be reused after the close.
void NativeProcess::CloseStdout() {
    CloseFd(m_state->out);
}

bool NativeProcess::Write(const char* data, std::size_t size) {
    // A child that has gone leaves a broken pipe: its SIGPIPE is held back in this thread and
    // taken, so that the write fails instead of ending the test.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = m_state->in >= 0;
    // Short writes are continued from where they stopped, so a false result can follow after part
    // of the data has gone through.
    while (ok && size > 0) {
        const ssize_t n = ::write(m_state->in, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (errno == EPIPE) {
                const timespec none{0, 0};
                // A SIGPIPE left pending would be delivered as soon as the old mask is restored.
                // The zero timeout keeps this from blocking.
                sigtimedwait(&pipeSignal, nullptr, &none);
            }
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

void NativeProcess::CloseStdin() {
    CloseFd(m_state->in);
}

// Polls about once a millisecond and tests the deadline after waitpid, so a limit of zero still
// checks once. The result is stored, and later calls return it without waitpid.
int NativeProcess::Wait(std::chrono::milliseconds limit) {
    if (m_state->pid <= 0) return Process::kStillRunning;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_state->status == Process::kStillRunning) {
        int status = 0;
        const pid_t r = ::waitpid(m_state->pid, &status, WNOHANG);
        if (r == m_state->pid) {
            // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
            m_state->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m_state->status;
}

// Also reaps the child, waiting up to 30 seconds; for one already reaped it returns at once.
void NativeProcess::Kill() {
    Signal(SIGKILL);
    Wait(std::chrono::seconds(30));
}

// Wait does not ask for stopped children, so a suspended one still counts as running.
void NativeProcess::Suspend() {
    Signal(SIGSTOP);
}

void NativeProcess::Resume() {
    Signal(SIGCONT);
}

// The pid test matters too: kill with -1 would address every process this one may signal.
void NativeProcess::Signal(int sig) {
    // Only a process not yet reaped: its id may be another's afterwards.
    if (m_state->pid > 0 && m_state->status == Process::kStillRunning) ::kill(m_state->pid, sig);
}

std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\0', at);
        // Each argument ends in a NUL, so two in a row yield an empty argument and the last one
        // adds nothing. If the final NUL is absent, substr takes the rest.
        args.push_back(all.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return args;
}

// The link resolves in the process that opens it. A spawned child still runs this program until
// its exec, so the path starts the same program again.
std::string OwnPath() {
    return "/proc/self/exe";
}

void ExitNow(int status) {
    // Ends the process without running atexit handlers or static destructors.
    std::_Exit(status);
}

}  // namespace ovtest::detail
