/*
 * Answers version questions by asking Windows anew on each call. Verify hands the comparison to
 * the system as a record plus a condition mask, Reported copies the system's own record, and the
 * product calls share one function lookup. The source holds no state, so its methods may be called
 * in any order.
 */
#include "platform/utils/version_source.h"

#include <windows.h>

#include <initializer_list>

namespace ov::platform {

namespace {

// The system's answers: VerifyVersionInfoW for the checks, GetVersionExW for the record and
// GetProductInfo, looked up in the loaded kernel32.dll, for the edition.
class Win32VersionSource final : public VersionSource {
public:
    // The bits in fields reach the system unchanged, so the VersionField values must stay equal to
    // the system's. False means either that the condition is not met or that the call failed.
    bool Verify(std::uint32_t fields, const WindowsVersion& wanted,
                VersionCondition condition) const override {
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // All comparable members are filled in, but the system looks only at those named in
        // fields.
        info.dwPlatformId = wanted.platformId;
        info.dwMajorVersion = wanted.major;
        info.dwMinorVersion = wanted.minor;
        info.wServicePackMajor = wanted.servicePackMajor;
        info.wProductType = wanted.productType;
        const BYTE op = condition == VersionCondition::Equal ? VER_EQUAL : VER_GREATER_EQUAL;
        ULONGLONG mask = 0;
        for (const std::uint32_t field : {kVersionMinor, kVersionMajor, kVersionPlatformId,
                                          kVersionServicePackMajor, kVersionProductType}) {
            // Each call adds one field's condition to the mask built so far. With fields 0x03,
            // minor and major receive op and the other three are skipped.
            if ((fields & field) != 0) mask = ::VerSetConditionMask(mask, field, op);
        }
        return ::VerifyVersionInfoW(&info, fields, mask) != FALSE;
    }

    std::optional<WindowsVersion> Reported(std::error_code& error) const override {
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof info;  // 284: the extended record
        // Deprecated for its compatibility shims, which is what the record is to show.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
        if (!ok) {
            // The error number is taken at once, before another system call can overwrite it.
            error = {static_cast<int>(::GetLastError()), std::system_category()};
            return std::nullopt;
        }
        WindowsVersion v;
        v.platformId = info.dwPlatformId;
        v.major = info.dwMajorVersion;
        v.minor = info.dwMinorVersion;
        v.build = info.dwBuildNumber;
        v.servicePackMajor = info.wServicePackMajor;
        v.servicePackMinor = info.wServicePackMinor;
        v.productType = info.wProductType;
        return v;
    }

    bool HasProductInfo() const override {
        // Tells only whether the function is there; ProductInfo makes its own lookup and needs no
        // earlier call to this.
        return ProductInfoCall() != nullptr;
    }

    std::uint32_t ProductInfo(std::uint32_t major, std::uint32_t minor, std::uint32_t spMajor,
                              std::uint32_t spMinor) const override {
        const auto call = ProductInfoCall();
        if (call == nullptr) return 0;
        DWORD type = 0;  // a failed call leaves it so
        call(major, minor, spMajor, spMinor, &type);
        return type;
    }

    // The system recognises the extended record by its size, so a packing change that altered the
    // layout must stop the build.
    static_assert(sizeof(OSVERSIONINFOEXW) == 284, "the extended version record");

private:
    using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

    static GetProductInfoFn ProductInfoCall() {
        // This takes no reference on the module, so there is nothing to free; kernel32.dll stays
        // loaded as long as the process runs.
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return nullptr;
        return reinterpret_cast<GetProductInfoFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "GetProductInfo")));
    }
};

}  // namespace

std::shared_ptr<const VersionSource> SystemVersionSource() {
    // A new object per call; CurrentVersionSource is what keeps one for reuse.
    return std::make_shared<Win32VersionSource>();
}

}  // namespace ov::platform
