// version_probe FILE VERSION dll|app NAME=VALUE...: reads FILE's version resource as an
// installer does (GetFileVersionInfoW, VerQueryValueW) and checks it: the fixed part's file and
// product version are VERSION (MAJOR.MINOR.PATCH, build 0) and its type a DLL or an application,
// and each string NAME of the block the resource's first translation names is VALUE. Prints what
// it read; exits 0 when everything matched, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 1u, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

int Fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    return 1;
}

// The fixed part: signature, both versions and the file type.
int CheckFixed(const std::vector<BYTE>& data, const char* version, const char* kind) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) ||
        size < sizeof(VS_FIXEDFILEINFO))
        return Fail("no fixed version information");
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(version, "%u.%u.%u", &major, &minor, &patch) != 3) return Fail("bad VERSION");
    const DWORD ms = (major << 16) | minor, ls = patch << 16;
    std::printf("fixed: file %lu.%lu.%lu.%lu product %lu.%lu.%lu.%lu type %lu\n",
                fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xffff,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff,
                fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xffff,
                fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xffff,
                fixed->dwFileType);
    int failures = 0;
    if (fixed->dwSignature != 0xFEEF04BD) failures += Fail("fixed part's signature");
    if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls)
        failures += Fail("file version");
    if (fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls)
        failures += Fail("product version");
    const DWORD type = std::string(kind) == "dll" ? VFT_DLL : VFT_APP;
    if (fixed->dwFileType != type) failures += Fail("file type");
    return failures;
}

// Each NAME=VALUE in the string block of the first translation.
int CheckStrings(const std::vector<BYTE>& data, int count, char** pairs) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation))
        return Fail("no translation");
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->codePage);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string pair = pairs[i];
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) return Fail("an argument is not NAME=VALUE");
        const std::wstring path = block + Widen(pair.substr(0, eq).c_str());
        wchar_t* value = nullptr;
        UINT length = 0;
        const bool found =
            VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
            value != nullptr;
        const std::wstring got = found ? std::wstring(value) : std::wstring();
        std::printf("%s: \"%ls\"\n", pair.substr(0, eq).c_str(), got.c_str());
        if (!found || got != Widen(pair.substr(eq + 1).c_str())) failures += Fail(pair.c_str());
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: version_probe FILE VERSION dll|app NAME=VALUE...\n");
        return 2;
    }
    const std::wstring file = Widen(argv[1]);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) return Fail("GetFileVersionInfoSizeW found no version resource");
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return Fail("GetFileVersionInfoW");
    const int failures =
        CheckFixed(data, argv[2], argv[3]) + CheckStrings(data, argc - 4, argv + 4);
    return failures == 0 ? 0 : 1;
}
