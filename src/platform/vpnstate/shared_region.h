#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov::platform {

// Who may have made an object that already exists under our name: this process's user, the
// administrator, and the product's own users (names or numeric ids). An existing object owned
// by anyone else, or that every user may write, could have been made or changed by someone
// outside the product, so it is refused.
struct ObjectTrust {
    std::vector<std::string> productUsers;
};

// The object name of `fixed` under the namespace prefix: one leading slash, then prefix and
// fixed name with every byte outside [A-Za-z0-9._-] written as %XX, so that any prefix gives a
// valid, distinct name. Returns 0, or ENAMETOOLONG when the result does not fit a file name.
int SharedObjectName(std::string_view prefix, std::string_view fixed, std::string& name);

// A named POSIX shared-memory object that lives as long as one of its users holds it open:
// every user holds a shared flock on it; the user that can turn its lock exclusive on close is
// the last one and unlinks the name. A user that died left its lock with its descriptor, so a
// name found without any lock is a leftover and is replaced by a fresh object.
class SharedRegion {
public:
    // Opens the object, or creates it zero-filled with `size` bytes and mode 0660. `init` (when
    // given) runs on the creator over the mapped bytes before any other user can reach them.
    // An existing object is checked against `trust` first; one that fails it is refused with
    // EACCES and `refusal` saying why. Returns 0 or an errno value.
    static int Open(const std::string& name, std::size_t size,
                    const std::function<void(void*)>& init, const ObjectTrust& trust,
                    std::unique_ptr<SharedRegion>& out, bool& created, std::string& refusal);

    ~SharedRegion();
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    // Maps the whole object read-write; 0 or an errno value.
    int Map(void*& view) const;
    static int Unmap(void* view, std::size_t size);

    std::size_t size() const { return size_; }
    const std::string& name() const { return name_; }

private:
    SharedRegion(int fd, std::string name, std::size_t size);

    int fd_;
    std::string name_;
    std::size_t size_;
    int owner_;  // a child after fork shares our flock, so only the opener may unlink
};

}  // namespace ov::platform
