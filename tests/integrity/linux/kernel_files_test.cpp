#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "integrity/helpers.h"
#include "ovruntime/hash_manager.h"

namespace {

// Not regular files, never opened for reading: a FIFO without a writer would block the open,
// a device never ends.
TEST(HashManagerSpecialFiles, FifosAndDevicesAreNotRead) {
    ovtest::InstallLogger();
    ovtest::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir / "fifo", std::string("/dev/zero")}) {
        for (const unsigned int pid : {0U, 4321U}) {
            unsigned char out[32];
            EXPECT_EQ(CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(
                          ovtest::Wide(path).c_str(), out, 32, pid),
                      OV_E_INVALID_PARAMETER)
                << path << " pid " << pid;
        }
    }
}

// Kernel files that report size 0 yet yield data: /proc/self/pagemap would give 8 bytes for
// every page of the address space (minutes of reading), /proc/self/status a few lines. Each is
// an empty file to the hash manager. The digest runs in a child bounded by an alarm, so that a
// reader that goes past the reported size fails the test instead of holding up the suite.
TEST(HashManagerSpecialFiles, FilesReportingSizeZeroAreEmpty) {
    for (const char* path : {"/proc/self/pagemap", "/proc/self/status"}) {
        if (::access(path, R_OK) != 0) {
            std::printf("%s is not readable here; not checked\n", path);
            continue;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            unsigned char out[32];
            const OV_STATUSCODE rc = CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(
                ovtest::Wide(path).c_str(), out, 32, 0);
            ::_exit(rc == OV_E_INVALID_PARAMETER ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            << path << " was read past the size it reported";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << path << " was not treated as an empty file";
    }
}

}  // namespace
