#include "platform/vpnstate/shared_region.h"

#include <windows.h>

#include "platform/vpnstate/win32/object_security.h"

namespace ov::platform {

int SharedObjectName(std::string_view prefix, std::string_view fixed, std::string& name) {
    std::string out = EscapedObjectName(prefix, fixed);
    if (out.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    name = std::move(out);
    return 0;
}

class SharedRegion::Native {
public:
    Native(HANDLE mapping, std::string objectName, std::size_t bytes)
        : handle(mapping), name(std::move(objectName)), size(bytes) {}
    // The system removes the mapping with its last handle.
    ~Native() { ::CloseHandle(handle); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    HANDLE handle;
    std::string name;
    std::size_t size;
};

SharedRegion::SharedRegion(std::unique_ptr<Native> native) : native_(std::move(native)) {}

SharedRegion::~SharedRegion() = default;

std::size_t SharedRegion::size() const {
    return native_->size;
}

const std::string& SharedRegion::name() const {
    return native_->name;
}

int SharedRegion::Open(const std::string& name, std::size_t size,
                       const std::function<void(void*)>& init, const ObjectTrust& trust,
                       std::unique_ptr<SharedRegion>& out, bool& created, std::string& refusal) {
    refusal.clear();
    created = false;
    // Backed by the paging file; a new mapping reads as zeros.
    win32::CreationSecurity security(trust);
    HANDLE mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                             static_cast<DWORD>(size), win32::WideObjectName(name).c_str());
    if (mapping == nullptr) return static_cast<int>(::GetLastError());
    created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (!created) {
        refusal = win32::Distrust(mapping, win32::kSectionHarmless, trust);
        if (!refusal.empty()) {
            ::CloseHandle(mapping);
            return ERROR_ACCESS_DENIED;
        }
    }
    auto native = std::make_unique<Native>(mapping, name, size);
    if (created && init) {
        void* view = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
        if (view == nullptr) return static_cast<int>(::GetLastError());
        init(view);
        ::UnmapViewOfFile(view);
    }
    out.reset(new SharedRegion(std::move(native)));
    return 0;
}

int SharedRegion::Map(void*& view) const {
    // All access rights (0xF001F); a mapping smaller than asked cannot be mapped at this size.
    void* p = ::MapViewOfFile(native_->handle, FILE_MAP_ALL_ACCESS, 0, 0, native_->size);
    if (p == nullptr) return static_cast<int>(::GetLastError());
    view = p;
    return 0;
}

int SharedRegion::Unmap(void* view, std::size_t) {
    return ::UnmapViewOfFile(view) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace ov::platform
