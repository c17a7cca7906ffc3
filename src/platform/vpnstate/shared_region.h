#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace ov::platform {

// Who may have made an object that already exists under our name: this process's user, the
// administrator (root; SYSTEM and Administrators on Windows) and the product's own users
// (names, or numeric ids on Linux and SIDs on Windows). An existing object owned by anyone
// else, or that every user may change, could have been made or changed by someone outside the
// product, so it is refused.
struct ObjectTrust {
    std::vector<std::string> productUsers;
};

// The system name of `fixed` under the namespace prefix: prefix and fixed name with every
// byte outside [A-Za-z0-9._-] written as %XX, so that any prefix gives a valid, distinct name
// (after one leading slash on Linux). Returns no error, or the system's "name too long" error
// when the result does not fit an object name.
std::error_code SharedObjectName(std::string_view prefix, std::string_view fixed,
                                 std::string& name);

// The escaping part of SharedObjectName, the same on every platform.
std::string EscapedObjectName(std::string_view prefix, std::string_view fixed);

// A named shared-memory region that lives as long as one of its users holds it open.
// Linux: a POSIX shared-memory object; every user holds a shared flock on it, and the user
// that can turn its lock exclusive on close is the last one and unlinks the name (a name found
// without any lock is a leftover of users that died, and is replaced by a fresh object).
// Windows: a file mapping backed by the paging file, which the system removes with its last
// handle.
class SharedRegion {
public:
    // Opens the region, or creates it zero-filled with `size` bytes (mode 0660 on Linux,
    // default security on Windows). `init` (when given) runs on the creator over the mapped
    // bytes (on Linux before any other user can reach them). An existing region is checked
    // against `trust` first; one that fails it is refused (the system's access-denied error)
    // with `refusal` saying why. Returns no error or the system's.
    static std::error_code Open(const std::string& name, std::size_t size,
                                const std::function<void(void*)>& init, const ObjectTrust& trust,
                                std::unique_ptr<SharedRegion>& out, bool& created,
                                std::string& refusal);

    ~SharedRegion() = default;
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    // Maps the whole region read-write; no error or the system's.
    std::error_code Map(void*& view) const;
    static std::error_code Unmap(void* view, std::size_t size);

    std::size_t size() const { return m_size; }
    const std::string& name() const { return m_name; }

    class Native;

private:
    // Ends what a Native holds; defined by each platform's file, where Native is complete.
    struct NativeDeleter {
        void operator()(Native* native) const;
    };
    using NativePtr = std::unique_ptr<Native, NativeDeleter>;

    SharedRegion(NativePtr native, std::string name, std::size_t size)
        : m_native(std::move(native)), m_name(std::move(name)), m_size(size) {}

    NativePtr m_native;
    std::string m_name;
    std::size_t m_size;
};

}  // namespace ov::platform
