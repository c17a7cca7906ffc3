#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "integrity/helpers.h"
#include "ovruntime/hash_manager.h"
#include "support/child_process.h"
#include "support/linux/fifo_writer.h"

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

// A writer waiting on a FIFO keeps waiting through the refusal: the path is never opened, so
// its data goes to the reader that does open it. Had the library opened the path, the writer
// would be done (its text lost) within moments; the short wait for that only bounds a check
// that it stays waiting.
TEST(HashManagerSpecialFiles, AWaitingFifoWriterIsLeftToItsReader) {
    ovtest::InstallLogger();
    ovtest::ScratchDir dir;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const std::string fifo = dir / ("fifo" + std::to_string(run));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ovtest::FifoWriter writer(fifo, "abc");
        ASSERT_TRUE(writer.WaitUntilOpening());
        unsigned char out[32];
        ASSERT_EQ(CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(
                      ovtest::Wide(fifo).c_str(), out, 32, 0),
                  OV_E_INVALID_PARAMETER);
        ASSERT_FALSE(writer.FinishesWithin(std::chrono::milliseconds(50)))
            << "the library's open let the writer go";
        // Opened without blocking: had the library taken the writer, nobody writes here.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < 3 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;  // the writer closed
            got.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        ASSERT_TRUE(writer.Wrote());
        ASSERT_EQ(got, "abc");
    }
}

// Hashes file args[0]: 0 when it is refused as an empty file.
OVTEST_CHILD_ROLE(hash_of_kernel_file) {
    unsigned char out[32];
    const OV_STATUSCODE rc = CSha256HashManagerImpl::AcquireInstance().GetHashSHA256(
        ovtest::Wide(args.at(0)).c_str(), out, 32, 0);
    return rc == OV_E_INVALID_PARAMETER ? 0 : 1;
}

// Kernel files that report size 0 yet yield data: /proc/self/pagemap would give 8 bytes for
// every page of the address space (minutes of reading), /proc/self/status a few lines. Each is
// an empty file to the hash manager. The digest runs in a child process with a bounded wait, so
// that a reader that goes past the reported size fails the test instead of holding up the suite.
TEST(HashManagerSpecialFiles, FilesReportingSizeZeroAreEmpty) {
    for (const char* path : {"/proc/self/pagemap", "/proc/self/status"}) {
        if (::access(path, R_OK) != 0) {
            std::printf("%s is not readable here; not checked\n", path);
            continue;
        }
        ovtest::ChildProcess child("hash_of_kernel_file", {path});
        const int status = child.Wait(std::chrono::seconds(20));
        EXPECT_NE(status, ovtest::Process::kStillRunning)
            << path << " was read past the size it reported";
        EXPECT_EQ(status, 0) << path << " was not treated as an empty file";
    }
}

}  // namespace
