#include "platform/vpnstate/shared_region.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/foundation/error.h"
#include "platform/foundation/linux/accounts.h"

namespace ov::platform {

namespace {

constexpr mode_t kMode = 0660;
// Opening retries when it meets a name that another process is replacing or removing; each
// such race lasts microseconds, so this bound is never reached in practice.
constexpr int kMaxAttempts = 200;
// Exclusive holders (a creator initialising, a user removing a leftover) keep the lock for
// microseconds; a shared lock not granted within this time means something else holds it.
constexpr auto kSharedLockWait = std::chrono::milliseconds(2000);

int TakeSharedLock(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kSharedLockWait;
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int LockBlocking(int fd, int op) {
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Whether the name still refers to the object open on `fd` (it may have been unlinked, or
// replaced, between our open and our lock).
bool NameRefersTo(const std::string& name, int fd) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    const int other = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat theirs {};
    const bool same = ::fstat(other, &theirs) == 0 && theirs.st_dev == mine.st_dev &&
                      theirs.st_ino == mine.st_ino;
    ::close(other);
    return same;
}

// Creates the object with `fd` already open on it: sized, permissions set and initialised
// while we hold it exclusively, then shared.
int InitialiseCreated(int fd, std::size_t size, const std::function<void(void*)>& init) {
    if (int e = LockBlocking(fd, LOCK_EX); e != 0) return e;
    // The mode given to shm_open passes through the umask; set it exactly.
    if (::fchmod(fd, kMode) != 0) return errno;
    // A new object extended by ftruncate reads as zeros.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
    if (init) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return errno;
        init(p);
        ::munmap(p, size);
    }
    return LockBlocking(fd, LOCK_SH);
}

// Why the existing object open on `fd` cannot be trusted, or empty when it can: someone
// outside the product could have made it (its owner is neither us, root nor a product user)
// or can change it (every user may write it).
std::string Distrust(int fd, const ObjectTrust& trust) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "its owner cannot be read";
    char text[160];
    if (!S_ISREG(st.st_mode)) return "it is not a shared-memory object";
    if ((st.st_mode & S_IWOTH) != 0) {
        std::snprintf(text, sizeof text, "every user may write it (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        return text;
    }
    if (st.st_uid == ::geteuid() || st.st_uid == 0) return {};
    for (const std::string& user : trust.productUsers)
        if (UserId(user) == st.st_uid) return {};
    std::snprintf(text, sizeof text,
                  "its owner (user %u) is neither this process's user, root nor a product user",
                  static_cast<unsigned>(st.st_uid));
    return text;
}

}  // namespace

std::error_code SharedObjectName(std::string_view prefix, std::string_view fixed,
                                 std::string& name) {
    std::string out = EscapedObjectName(prefix, fixed);
    if (out.size() > NAME_MAX) return SystemError(ENAMETOOLONG);
    name = "/" + out;
    return {};
}

class SharedRegion::Native {
public:
    Native(int descriptor, std::string objectName)
        : fd(descriptor), name(std::move(objectName)), owner(::getpid()) {}
    ~Native() {
        // Turning our shared lock exclusive succeeds only when no other user holds the object.
        // Holding it exclusively, nobody can attach meanwhile: an opener that finds the name
        // afterwards sees it gone or replaced and starts again.
        if (::getpid() == owner && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameRefersTo(name, fd))
            ::shm_unlink(name.c_str());
        ::close(fd);
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    int fd;
    std::string name;  // unlinked by the last user
    pid_t owner;       // a child after fork shares our flock, so only the opener may unlink
};

std::error_code SharedRegion::Open(const std::string& name, std::size_t size,
                                   const std::function<void(void*)>& init, const ObjectTrust& trust,
                                   std::unique_ptr<SharedRegion>& out, bool& created,
                                   std::string& refusal) {
    refusal.clear();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        created = false;
        int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
        if (fd >= 0) {
            created = true;
            if (int e = InitialiseCreated(fd, size, init); e != 0) {
                if (NameRefersTo(name, fd)) ::shm_unlink(name.c_str());
                ::close(fd);
                return SystemError(e);
            }
        } else if (errno == EEXIST) {
            fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // removed meanwhile
                return LastSystemError();
            }
            // Before anything else touches it (a locked mutex or forged bytes inside it are
            // what a stranger would plant).
            refusal = Distrust(fd, trust);
            if (!refusal.empty()) {
                ::close(fd);
                return SystemError(EACCES);
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Nobody holds it: its last user died without closing. Replace it, unless the
                // name has moved on to a new object meanwhile (then only start again).
                if (NameRefersTo(name, fd)) ::shm_unlink(name.c_str());
                ::close(fd);
                continue;
            }
            if (int e = TakeSharedLock(fd); e != 0) {
                ::close(fd);
                return SystemError(e);
            }
        } else {
            return LastSystemError();
        }
        if (!NameRefersTo(name, fd)) {
            ::close(fd);
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const std::error_code e = LastSystemError();
            ::close(fd);
            return e;
        }
        if (static_cast<std::size_t>(st.st_size) < size) {
            // Not an object we can use: mapping it would fault past its end.
            ::close(fd);
            return SystemError(EINVAL);
        }
        out.reset(new SharedRegion(NativePtr(new Native(fd, name)), name, size));
        return {};
    }
    return SystemError(EAGAIN);
}

std::error_code SharedRegion::Map(void*& view) const {
    void* p = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_native->fd, 0);
    if (p == MAP_FAILED) return LastSystemError();
    view = p;
    return {};
}

std::error_code SharedRegion::Unmap(void* view, std::size_t size) {
    return ::munmap(view, size) == 0 ? std::error_code() : LastSystemError();
}

void SharedRegion::NativeDeleter::operator()(Native* native) const {
    delete native;
}

}  // namespace ov::platform
