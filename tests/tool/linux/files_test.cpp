// The commands that read and write files: sha256 as a drop-in for sha256sum, lzs -o.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "support/linux/fifo_writer.h"
#include "support/tool_process.h"

namespace {

using namespace ovtest;
namespace fs = std::filesystem;

const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A pseudo-terminal whose other end the tool opens by its name (/dev/pts/N); the test keeps
// that end open too, so that what it writes waits for the tool's read.
class Terminal {
public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_name = ::ptsname(m_master);
        m_slave = ::open(m_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal() {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool ok() const { return m_slave >= 0; }
    const std::string& name() const { return m_name; }
    // Bytes pass unchanged (no line editing, no output processing).
    void Raw() const {
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    void Type(const std::string& text) const {
        EXPECT_EQ(::write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the terminal shows: everything written to it until nothing more comes for a moment.
    std::string Shown() const { return Drain(m_master); }

    // All that `fd` yields until it has nothing more for 300 ms or ends.
    static std::string Drain(int fd) {
        std::string got;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 300) > 0 && (p.revents & POLLIN) != 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

class ToolFiles : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovtoolXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    Outcome Tool(std::vector<std::string> args, std::string input = "") const {
        Spawn s;
        s.args = std::move(args);
        s.input = std::move(input);
        s.dir = dir_.string();
        return RunTool(s);
    }
    // What sha256sum prints for the same arguments, run in the same folder.
    std::string Sha256sum(const std::string& args) const {
        const std::string cmd = "cd '" + dir_.string() + "' && sha256sum " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }

    // A shell command line run in the folder: its stdout, stderr and exit status.
    // The tool's records go nowhere, and messages are in English, as for Tool().
    Outcome Shell(const std::string& command) const {
        const std::string line = "cd '" + dir_.string() +
                                 "' && export LC_ALL=C OVRUNTIME_JOURNAL_SOCKET=/nonexistent "
                                 "OVRUNTIME_SYSLOG_SOCKET=/nonexistent && (" +
                                 command + ") > .out 2> .err";
        const int status = std::system(line.c_str());
        Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(".out"), Read(".err")};
        return r;
    }

    fs::path dir_;
};

TEST_F(ToolFiles, Sha256ReadsWhatSha256sumReads) {
    Write("abc", "abc");
    Write("empty", "");
    Write("latin\xE9", "abc");  // not UTF-8
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {{"sha256", "-"}, "abc", kAbc + "  -\n"},
        {{"sha256", "-"}, "", kEmpty + "  -\n"},
        {{"sha256", "empty"}, "", kEmpty + "  empty\n"},
        {{"sha256", "latin\xE9"}, "", kAbc + "  latin\xE9\n"},
        {{"sha256", "abc", "-", "empty"},
         "",
         kAbc + "  abc\n" + kEmpty + "  -\n" + kEmpty + "  empty\n"},
        {{"sha256", "/dev/null"}, "", kEmpty + "  /dev/null\n"},
        {{"sha256"}, "abc", kAbc + "  -\n"},  // no FILE: standard input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome r = Tool(c.args, c.input);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(Tool({"sha256", "abc", "empty", "latin\xE9"}).out,
              Sha256sum("abc empty 'latin\xE9'"));
    // Files of the kernel report size 0 and still hold data: read to their end.
    for (const char* kernel :
         {"/proc/version", "/proc/self/mountinfo", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        if (::access(kernel, R_OK) != 0 || std::string(kernel).find("self") != std::string::npos)
            continue;  // what /proc/self shows differs from one process to the next
        SCOPED_TRACE(kernel);
        const Outcome r = Tool({"sha256", kernel});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, Sha256sum(kernel));
        EXPECT_EQ(r.out.find(kEmpty), std::string::npos);
    }
    // A pipe is read to its end: the cache never sees it, and nothing of it is lost.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(path("pipe"), std::ios::binary) << "abc"; });
    EXPECT_EQ(Tool({"sha256", "pipe"}).out, kAbc + "  pipe\n");
    writer.join();
    const Outcome json = Tool({"sha256", "--json", "abc"});
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json({{"file", "abc"}, {"sha256", kAbc}}));
}

TEST_F(ToolFiles, Sha256GivesTheSystemsReason) {
    Write("abc", "abc");
    fs::create_directory(path("folder"));
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", "missing: No such file or directory"},
        {"folder", "folder: Is a directory"},
        {"abc/inside", "abc/inside: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome r = Tool({"sha256", c.file, "abc"});
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.out, kAbc + "  abc\n");  // the rest is still printed
        EXPECT_NE(r.err.find("ovrt sha256: " + c.reason), std::string::npos) << r.err;
    }
}

// Under --json a file that cannot be read or checked is named beside its error, in every form.
TEST_F(ToolFiles, Sha256JsonErrorsNameTheFile) {
    Write("abc", "abc");
    Write("list", kAbc + "  missing\n");
    Write("junk", "nothing here\n");
    fs::create_directory(path("folder"));
    const auto error = [](const char* status, int code, const std::string& message) {
        return nlohmann::json({{"status", status}, {"code", code}, {"message", message}});
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<nlohmann::json> lines;
    };
    const Case cases[] = {
        {{"sha256", "--json", "missing", "folder", "abc"},
         {{{"file", "missing"},
           {"error", error("OV_E_FILE_NOT_FOUND", -9995, "missing: No such file or directory")}},
          {{"file", "folder"}, {"error", error("OV_E_FAIL", -9999, "folder: Is a directory")}},
          {{"file", "abc"}, {"sha256", kAbc}}}},
        {{"sha256", "--json", "-c", "nolist", "junk"},
         {{{"file", "nolist"},
           {"error", error("OV_E_FAIL", -9999, "nolist: No such file or directory")}},
          {{"file", "junk"},
           {"error",
            error("OV_E_FAIL", -9999, "junk: no properly formatted checksum lines found")}}}},
        {{"sha256", "--json", "-c", "list"},
         {{{"file", "missing"},
           {"result", "FAILED open or read"},
           {"error", error("OV_E_FILE_NOT_FOUND", -9995, "missing: No such file or directory")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome r = Tool(c.args);
        EXPECT_EQ(r.exit, 1);
        std::vector<nlohmann::json> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);)
            lines.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_EQ(lines, c.lines) << r.out;
    }
}

TEST_F(ToolFiles, Sha256ChecksLists) {
    Write("abc", "abc");
    Write("empty", "");
    Write("good", kAbc + "  abc\n" + kEmpty + " *empty\n");
    Write("bad", kAbc + "  abc\n" + kAbc + "  empty\nnot a checksum line\n");
    Write("gone", kAbc + "  missing\n");
    Write("junk", "nothing here\n");
    struct Case {
        std::string list;
        int exit;
        std::string out;
        std::string err;  // part of stderr ("" for none)
    };
    const Case cases[] = {
        {"good", 0, "abc: OK\nempty: OK\n", ""},
        {"bad", 1, "abc: OK\nempty: FAILED\n", "1 computed checksum did NOT match"},
        {"gone", 1, "missing: FAILED open or read\n", "missing: No such file or directory"},
        {"junk", 1, "", "junk: no properly formatted checksum lines found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const Outcome r = Tool({"sha256", "-c", c.list});
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
    // The list on stdin, and a list that sha256sum wrote.
    EXPECT_EQ(Tool({"sha256", "-c", "-"}, Read("good")).out, "abc: OK\nempty: OK\n");
    Write("theirs", Sha256sum("abc empty"));
    EXPECT_EQ(Tool({"sha256", "--check", "theirs"}).exit, 0);
}

// A writer that already waits on the FIFO when the tool starts: the tool is its only reader, so
// every run ends with the writer's digest.
TEST_F(ToolFiles, Sha256OfAFifoWithAWaitingWriterNeverHangs) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        FifoWriter writer(path("pipe"), "abc");
        ASSERT_TRUE(writer.WaitUntilOpening());
        Spawn s;
        s.args = {"sha256", "pipe"};
        s.dir = dir_.string();
        ToolProcess p(s);
        ASSERT_EQ(p.Finish(20000ms), 0) << p.err;
        EXPECT_EQ(p.out, kAbc + "  pipe\n");
        EXPECT_TRUE(writer.Wrote());
    }
}

// sha256sum's options, next to sha256sum itself: the same stdout and exit status, and the same
// stderr (named for the tool) where it words the outcome rather than a system error.
TEST_F(ToolFiles, Sha256ActsAsSha256sum) {
    Write("abc", "abc");
    Write("empty", "");
    Write("a\nb", "abc");
    Write("back\\slash", "x");
    Write("plain", Sha256sum("abc empty"));
    Write("tagged", Sha256sum("--tag abc empty 'a\nb'"));
    Write("escaped", Sha256sum("'a\nb' 'back\\slash'"));
    Write("mixed", kAbc + "  abc\n# a comment\n\nbogus\n" + kAbc + "  missing\n");
    Write("mismatch", kAbc + "  abc\n" + kAbc + "  empty\n" + kAbc + " *abc\n");
    Write("onlymissing", kAbc + "  missing\n");
    Write("crlf", kAbc + "  abc\r\n" + kEmpty + "  empty\r\n");
    Write("loose", "  " + kAbc + "\t abc\nSHA256(empty)=" + kEmpty + "\n");
    Write("junk", "nothing here\n");
    struct Case {
        std::string args;  // as a shell reads them
        std::string input;
        bool sameErr;
    };
    const Case cases[] = {
        {"abc empty", "", true},
        {"--tag abc 'a\nb' 'back\\slash'", "", true},
        {"-z abc 'a\nb'", "", true},
        {"--tag -z 'a\nb'", "", true},
        {"-b abc empty", "", true},
        {"--binary -t abc", "", true},
        {"-t --binary abc", "", true},
        {"--text abc", "", true},
        {"-b 'a\nb' 'back\\slash'", "", true},
        {"-b -z 'a\nb'", "", true},
        {"-b", "abc", true},
        {"--tag -b abc", "", true},
        {"-t --tag abc", "", true},
        {"", "abc", true},
        {"--tag", "abc", true},
        {"abc missing", "", false},
        {"-c plain", "", true},
        {"-c tagged", "", true},
        {"-c escaped", "", true},
        {"-c", "", true},
        {"-c -", "", true},
        {"-c mixed", "", false},
        {"-c --quiet mixed", "", false},
        {"-c --status mixed", "", false},
        {"-c --warn mixed", "", false},
        {"-c --strict mixed", "", false},
        {"-c --ignore-missing mixed", "", true},
        {"-c --ignore-missing --strict mixed", "", true},
        {"-c --ignore-missing onlymissing", "", true},
        {"-c mismatch", "", true},
        {"-c --quiet mismatch", "", true},
        {"-c --status mismatch", "", true},
        {"-c --status plain", "", true},
        {"-c --quiet plain", "", true},
        {"-c crlf", "", true},
        {"-c loose", "", true},
        {"-c junk", "", true},
        {"-c --warn junk plain", "", true},
        {"-c missing plain", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Write("input", c.input);
        const Outcome theirs = Shell("sha256sum " + c.args + " < input");
        const Outcome ours = Shell("'" OVRT_TOOL_PATH "' sha256 " + c.args + " < input");
        EXPECT_EQ(ours.out, theirs.out);
        EXPECT_EQ(ours.exit, theirs.exit) << ours.err;
        if (c.sameErr) {
            std::string expected = theirs.err;
            for (std::size_t at = 0; (at = expected.find("sha256sum:", at)) != std::string::npos;)
                expected.replace(at, 10, "ovrt sha256:");
            EXPECT_EQ(ours.err, expected);
        }
    }
    // Usage errors say what sha256sum says, with the tool's exit status for usage.
    for (const char* args : {"-c --tag plain", "-c -z plain", "--status abc", "--quiet abc",
                             "--warn abc", "--strict abc", "--ignore-missing abc", "-c -b plain",
                             "-c --text plain", "--tag -t abc", "--tag -b -t abc"}) {
        SCOPED_TRACE(args);
        const Outcome theirs = Shell(std::string("sha256sum ") + args);
        const Outcome ours = Shell(std::string("'" OVRT_TOOL_PATH "' sha256 ") + args);
        EXPECT_EQ(ours.exit, 2);
        EXPECT_NE(theirs.exit, 0);
        const std::string said = theirs.err.substr(11, theirs.err.find('\n') - 11);
        EXPECT_NE(ours.err.find(said), std::string::npos) << ours.err << " / " << said;
    }
}

// What a list can hold that sha256sum would show otherwise: a name that forges result lines is
// escaped, a NUL makes the line improperly formatted, and a line longer than any name is one
// too, read past without holding it.
TEST_F(ToolFiles, Sha256CheckShowsNamesAsTheyAre) {
    Write("abc", "abc");
    Write("plain", "abc");
    Write("report.pdf: OK\nnotes.txt", "abc");
    Write("forged", "\\" + kAbc + "  report.pdf: OK\\nnotes.txt\n");
    Write("nul", kAbc + "  plain" + std::string(1, '\0') + "junk\n");
    Write("gone", "\\" + kAbc + "  gone\\nabc: OK\n");
    Write("long", kAbc + "  " + std::string(70000, 'x') + "\n" + kAbc + "  abc\n");
    struct Case {
        std::string list;
        int exit;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"forged", 0, "\\report.pdf: OK\\nnotes.txt: OK\n", ""},
        {"nul", 1, "", "ovrt sha256: nul: no properly formatted checksum lines found\n"},
        {"gone", 1, "\\gone\\nabc: OK: FAILED open or read\n",
         "ovrt sha256: gone\\nabc: OK: No such file or directory\n"
         "ovrt sha256: WARNING: 1 listed file could not be read\n"},
        {"long", 0, "abc: OK\n", "ovrt sha256: WARNING: 1 line is improperly formatted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const Outcome r = Tool({"sha256", "-c", c.list});
        EXPECT_EQ(r.exit, c.exit);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // JSON keeps the name as it is.
    const Outcome json = Tool({"sha256", "-c", "--json", "forged"});
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json({{"file", "report.pdf: OK\nnotes.txt"}, {"result", "OK"}}));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A list without end (a device, a huge line) is read in bounded memory: with 300 MB of address
// space, 600 MB of zeros are one improperly formatted line after another.
TEST_F(ToolFiles, Sha256CheckReadsAListInBoundedMemory) {
    const Outcome r =
        Shell("head -c 600M /dev/zero | (ulimit -v 300000; exec '" OVRT_TOOL_PATH "' sha256 -c -)");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "ovrt sha256: 'standard input': no properly formatted checksum lines found\n");
}
#endif

TEST_F(ToolFiles, LzsOutputNeverReplacesOrFollowsWithoutBeingTold) {
    Write("plain", "aaaaaaaaaa");
    const std::string stream("\x30\xe0\x7c\x70\x00", 5);
    struct Case {
        const char* what;
        std::function<void()> before;  // sets up "out"
        bool force;
        int exit;
        std::string out;     // what "out" holds after
        std::string target;  // what "target" holds after ("" when it is not there)
    };
    const Case cases[] = {
        {"a new file", [] {}, false, 0, stream, ""},
        {"an existing file", [&] { Write("out", "keep"); }, false, 1, "keep", ""},
        {"an existing file, -f", [&] { Write("out", "old"); }, true, 0, stream, ""},
        {"a link to a file",
         [&] {
             Write("target", "keep");
             fs::create_symlink("target", path("out"));
         },
         false, 1, "keep", "keep"},
        {"a link to a file, -f",
         [&] {
             Write("target", "keep");
             fs::create_symlink("target", path("out"));
         },
         true, 0, stream, "keep"},
        {"a dangling link", [&] { fs::create_symlink("target", path("out")); }, false, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(path("out"), ec);
        fs::remove(path("target"), ec);
        c.before();
        std::vector<std::string> args = {"lzs", "compress", "-o", "out", "plain"};
        if (c.force) args.push_back("-f");
        const Outcome r = Tool(args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_EQ(Read("out"), c.out);
        EXPECT_EQ(Read("target"), c.target);
        if (c.exit != 0) {
            EXPECT_NE(r.err.find("out exists (give -f to replace it)"), std::string::npos) << r.err;
        }
        if (c.force) {
            EXPECT_FALSE(fs::is_symlink(path("out")));
        }
    }
    // Nothing but the result is left behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out", "plain"}));
}

// With -f, what is written to rather than replaced stays what it is and gets the bytes: a FIFO
// (its reader has them), a terminal, a device node, a link to the tool's own stdout (as
// /dev/stdout is); a regular file is replaced whole and keeps its permissions.
TEST_F(ToolFiles, LzsForcedOutputWritesIntoWhatIsNotARegularFile) {
    Write("plain", "aaaaaaaaaa");
    const std::string stream("\x30\xe0\x7c\x70\x00", 5);
    Write("packed", stream);
    const auto kind = [this](const char* name) {
        struct stat st {};
        return ::lstat(path(name).c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const Outcome kept = Tool({"lzs", "compress", "-o", "fifo", "plain"});
    EXPECT_EQ(kept.exit, 1);
    EXPECT_NE(kept.err.find("fifo exists (give -f to replace it)"), std::string::npos) << kept.err;
    const Outcome fifo = Tool({"lzs", "compress", "-f", "-o", "fifo", "plain"});
    EXPECT_EQ(fifo.exit, 0) << fifo.err;
    EXPECT_EQ(Terminal::Drain(reader), stream);
    EXPECT_EQ(kind("fifo"), S_IFIFO);
    ::close(reader);

    fs::create_symlink("/proc/self/fd/1", path("stdout"));
    for (const auto& [args, out] :
         {std::pair<std::vector<std::string>, std::string>{
              {"lzs", "compress", "-f", "-o", "stdout", "plain"}, stream},
          {{"lzs", "-d", "-f", "-o", "stdout", "packed"}, "aaaaaaaaaa"}}) {
        SCOPED_TRACE(args[1]);
        const Outcome r = Tool(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(kind("stdout"), S_IFLNK);
    }

    Terminal tty;
    ASSERT_TRUE(tty.ok());
    tty.Raw();
    const Outcome terminal = Tool({"lzs", "compress", "-f", "-o", tty.name(), "plain"});
    EXPECT_EQ(terminal.exit, 0) << terminal.err;
    EXPECT_EQ(tty.Shown(), stream);

    // A device node of its own needs root; elsewhere the terminal stands for devices.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const Outcome device = Tool({"lzs", "compress", "-f", "-o", "null", "plain"});
        EXPECT_EQ(device.exit, 0) << device.err;
        EXPECT_EQ(kind("null"), S_IFCHR);
    }

    Write("private", "old");
    ASSERT_EQ(::chmod(path("private").c_str(), 0604), 0);
    EXPECT_EQ(Tool({"lzs", "compress", "-f", "-o", "private", "plain"}).exit, 0);
    EXPECT_EQ(Read("private"), stream);
    struct stat st {};
    ASSERT_EQ(::stat(path("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604U);

    fs::create_directory(path("folder"));
    const Outcome folder = Tool({"lzs", "compress", "-f", "-o", "folder", "plain"});
    EXPECT_EQ(folder.exit, 1);
    EXPECT_EQ(folder.err, "ovrt lzs compress: cannot write folder: Is a directory\n");
    EXPECT_TRUE(fs::is_directory(path("folder")));
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().rfind(".ovrt-", 0), std::string::npos) << e.path();
}

// Standard input that is a terminal is no stream: decompress refuses it at once unless -f, as
// compress refuses a terminal for its output.
TEST_F(ToolFiles, LzsRefusesATerminalWhereAStreamWouldGo) {
    Write("plain", "aaaaaaaaaa");
    Terminal tty;
    ASSERT_TRUE(tty.ok());
    const std::string tool = "timeout 10 '" OVRT_TOOL_PATH "' ";
    for (const char* mode : {"lzs decompress", "lzs -d"}) {
        SCOPED_TRACE(mode);
        const Outcome r = Shell(tool + mode + " < " + tty.name());
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err,
                  "ovrt lzs decompress: will not read a compressed stream from a terminal (give "
                  "IN, a pipe or -f)\n");
    }
    // With -f it reads the terminal: here an end of input at once, which holds no stream.
    tty.Type("\x04");
    const Outcome forced = Shell(tool + "lzs -d -f < " + tty.name());
    EXPECT_EQ(forced.exit, 1);
    EXPECT_NE(forced.err.find("not one complete LZS stream"), std::string::npos) << forced.err;
    const Outcome out = Shell(tool + "lzs -z plain > " + tty.name());
    EXPECT_EQ(out.exit, 1);
    EXPECT_NE(out.err.find("will not write a compressed stream to a terminal"), std::string::npos)
        << out.err;
}

// The common compressors' words beside the subcommands: -z and -d for the mode (combined with
// the others as -zck), -c for stdout, -k keeping the input (it always is), -o and -f as before.
TEST_F(ToolFiles, LzsTakesTheCompressorsFlags) {
    const std::string plain = "aaaaaaaaaa";
    const std::string stream("\x30\xe0\x7c\x70\x00", 5);
    Write("plain", plain);
    Write("packed", stream);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {{"lzs", "-z", "plain"}, "", stream},
        {{"lzs", "-zck", "plain"}, "", stream},
        {{"lzs", "--compress", "--stdout", "--keep", "plain"}, "", stream},
        {{"lzs", "-z"}, plain, stream},
        {{"lzs", "-d", "packed"}, "", plain},
        {{"lzs", "-dc"}, stream, plain},
        {{"lzs", "--decompress", "-k", "-"}, stream, plain},
        {{"lzs", "decompress", "-d", "packed"}, "", plain},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Outcome r = Tool(c.args, c.input);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(Tool({"lzs", "-d", "-o", "back", "packed"}).exit, 0);
    EXPECT_EQ(Read("back"), plain);
    EXPECT_EQ(Read("plain"), plain);
    EXPECT_EQ(Read("packed"), stream);
}

// An input that cannot be read is named with the system's reason.
TEST_F(ToolFiles, LzsSaysWhyItCannotRead) {
    fs::create_directory(path("folder"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"lzs", "compress", "folder"}, "ovrt lzs compress: cannot read folder: Is a directory\n"},
        {{"lzs", "-d", "missing"},
         "ovrt lzs decompress: cannot open missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome r = Tool(c.args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
