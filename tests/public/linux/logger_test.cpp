// The logger through the public header, read back from a journal socket of the test's own:
// the caller's format expanded, its function, file and line in the record.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ovruntime/logger.h"

namespace {

// A journal socket bound for the test (the test's own process: CTest runs each case alone).
class Journal {
public:
    Journal() {
        m_path = "/tmp/ovpublic-journal-" + std::to_string(::getpid());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(m_path.c_str());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE();
        ::setenv("OVRUNTIME_JOURNAL_SOCKET", m_path.c_str(), 1);
    }
    ~Journal() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The next record's fields (empty when none came within 3 s), in the native protocol:
    // KEY=value lines, or KEY, a newline, a 64-bit little-endian length and the value.
    std::map<std::string, std::string> Next() const {
        std::map<std::string, std::string> fields;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) return fields;
        std::string d(65536, '\0');
        const ssize_t n = ::recv(m_fd, d.data(), d.size(), 0);
        d.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (std::size_t at = 0; at < d.size();) {
            const std::size_t nl = d.find('\n', at);
            if (nl == std::string::npos) break;
            const std::string line = d.substr(at, nl - at);
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) {
                fields[line.substr(0, eq)] = line.substr(eq + 1);
                at = nl + 1;
                continue;
            }
            std::uint64_t len = 0;
            for (int i = 7; i >= 0; --i) len = len << 8 | static_cast<unsigned char>(d[nl + 1 + i]);
            fields[line] = d.substr(nl + 9, len);
            at = nl + 9 + len + 1;
        }
        return fields;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

TEST(PublicLogger, RecordCarriesTheCallersOrigin) {
    Journal journal;
    ASSERT_EQ(ILogger::Initialize("ovpublic", 3, 77), OV_S_OK);
    const long line = __LINE__ + 1;
    OV_LOG(LOG_LEVEL_WARNING, "Public::Run", "value %d of %s", 5, "six");
    auto r = journal.Next();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r["MESSAGE"], "value 5 of six");
    EXPECT_EQ(r["CODE_FUNC"], "Public::Run");
    EXPECT_EQ(r["CODE_FILE"], "logger_test.cpp");
    EXPECT_EQ(r["CODE_LINE"], std::to_string(line));
    EXPECT_EQ(r["PRIORITY"], "4");

    // A level outside the enum is written as an error, as the exported logger writes it.
    ILogger::Log(static_cast<LOGLEVEL>(7), "f", "x.cpp", 1, "odd level %s", "seven");
    r = journal.Next();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r["MESSAGE"], "odd level seven");
    EXPECT_EQ(r["PRIORITY"], "3");
}

}  // namespace
