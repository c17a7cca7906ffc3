#include <cstddef>

#include "capi/capi_support.h"
#include "ovruntime/version.h"

// The C header writes the version out for C programs; the build's own numbers must agree.
static_assert(OV_VERSION_MAJOR == OVRT_VERSION_MAJOR && OV_VERSION_MINOR == OVRT_VERSION_MINOR &&
                  OV_VERSION_PATCH == OVRT_VERSION_PATCH,
              "ovruntime.h's OV_VERSION_* differ from the project's version");

namespace {

struct StatusEntry {
    std::int32_t code;
    const char* name;
    const char* text;
};

#define OV_STATUS_ENTRY(name, number, text) {name, #name, text},
constexpr StatusEntry kStatuses[] = {OV_STATUS_CODE_LIST(OV_STATUS_ENTRY)};
#undef OV_STATUS_ENTRY

constexpr std::size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];

const StatusEntry* Find(std::int32_t code) {
    for (const StatusEntry& entry : kStatuses)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

extern "C" {

const char* OV_CALL ov_version(void) {
    return OvLibraryVersion();
}

std::uint32_t OV_CALL ov_version_number(void) {
    return OVRT_VERSION_MAJOR * 10000u + OVRT_VERSION_MINOR * 100u + OVRT_VERSION_PATCH;
}

const char* OV_CALL ov_status_name(std::int32_t code) {
    const StatusEntry* entry = Find(code);
    return entry != nullptr ? entry->name : "OV_UNKNOWN_STATUS";
}

const char* OV_CALL ov_status_text(std::int32_t code) {
    const StatusEntry* entry = Find(code);
    return entry != nullptr ? entry->text : "The number is no status code of this library.";
}

std::uint32_t OV_CALL ov_status_count(void) {
    return static_cast<std::uint32_t>(kStatusCount);
}

std::int32_t OV_CALL ov_status_at(std::uint32_t index, std::int32_t* code, const char** name) {
    if (index >= kStatusCount) return OV_E_NOT_FOUND;
    if (code != nullptr) *code = kStatuses[index].code;
    if (name != nullptr) *name = kStatuses[index].name;
    return OV_S_OK;
}

}  // extern "C"

extern "C" const char* OV_CALL ov_version_build(void) {
    return OvLibraryBuild();
}
