/*
 * Creates or opens a named block of memory that processes share, and maps it into the calling
 * process. A caller builds the name with SharedObjectName, passes it to Open, then takes views
 * with Map and gives each one back through Unmap. The region keeps the section handle and the size
 * given to Open, and Map uses that same size.
 */
#include "platform/vpnstate/shared_region.h"

#include <windows.h>

#include "platform/foundation/error.h"
#include "platform/vpnstate/win32/object_security.h"

namespace ov::platform {

std::error_code SharedObjectName(std::string_view prefix, std::string_view fixed,
                                 std::string& name) {
    std::string out = EscapedObjectName(prefix, fixed);
    // MAX_PATH is 260, so a name of 259 bytes after escaping passes and one of 260 is refused,
    // leaving `name` untouched.
    if (out.size() >= MAX_PATH) return SystemError(ERROR_FILENAME_EXCED_RANGE);
    name = std::move(out);
    return {};
}

// The system removes the mapping with its last handle.
class SharedRegion::Native : public win32::OwnedHandle {
public:
    using OwnedHandle::OwnedHandle;
};

std::error_code SharedRegion::Open(const std::string& name, std::size_t size,
                                   const std::function<void(void*)>& init, const ObjectTrust& trust,
                                   std::unique_ptr<SharedRegion>& out, bool& created,
                                   std::string& refusal) {
    // Backed by the paging file; a new mapping reads as zeros.
    win32::CreationSecurity security(trust);
    HANDLE mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                             static_cast<DWORD>(size), win32::WideObjectName(name).c_str());
    if (auto e = win32::AcceptCreated(mapping, win32::kSectionHarmless, trust, refusal, created))
        return e;
    // Owned from here on, so the early return on a failed view gives the handle up too.
    NativePtr native(new Native(mapping));
    if (created && init) {
        void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
        if (view == nullptr) return LastSystemError();
        init(view);
        ::UnmapViewOfFile(view);
    }
    out.reset(new SharedRegion(std::move(native), name, size));
    return {};
}

// Each successful call adds a view that the caller must end with Unmap; on failure `view` is not
// written.
std::error_code SharedRegion::Map(void*& view) const {
    // All access rights (0xF001F); a mapping smaller than asked cannot be mapped at this size.
    void* p = ::MapViewOfFile(m_native->get(), FILE_MAP_ALL_ACCESS, 0, 0, m_size);
    if (p == nullptr) return LastSystemError();
    view = p;
    return {};
}

// Windows finds the view by its base address, so the size is not needed and `view` must be exactly
// what Map returned.
std::error_code SharedRegion::Unmap(void* view, std::size_t) {
    return ::UnmapViewOfFile(view) ? std::error_code() : LastSystemError();
}

void SharedRegion::NativeDeleter::operator()(Native* native) const {
    delete native;
}

}  // namespace ov::platform
