#pragma once
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A shared region mapped whole for as long as its holder lives: the small objects the named
// event and the named mutex keep their state in.
class MappedRegion {
public:
    // Opens (or creates, running `init` on it) the region and maps it; no error, or the first
    // one met, with `refusal` as SharedRegion::Open gives it.
    static std::error_code Open(const std::string& name, std::size_t size,
                                const std::function<void(void*)>& init, const ObjectTrust& trust,
                                std::unique_ptr<MappedRegion>& out, std::string& refusal) {
        std::unique_ptr<SharedRegion> region;
        bool created = false;
        if (auto e = SharedRegion::Open(name, size, init, trust, region, created, refusal))
            return e;
        void* view = nullptr;
        if (auto e = region->Map(view)) return e;
        out.reset(new MappedRegion(std::move(region), view));
        return {};
    }

    ~MappedRegion() { SharedRegion::Unmap(m_view, m_region->size()); }
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    template <typename T>
    T* as() const {
        return static_cast<T*>(m_view);
    }

private:
    MappedRegion(std::unique_ptr<SharedRegion> region, void* view)
        : m_region(std::move(region)), m_view(view) {}

    std::unique_ptr<SharedRegion> m_region;
    void* m_view;
};

}  // namespace ov::platform
