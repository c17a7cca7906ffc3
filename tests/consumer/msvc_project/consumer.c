/* Uses the C interface through the package's import library for MSVC-compatible linkers; prints
 * "msvc consumer: ok VERSION" and exits 0 when every check held. */
#define MSVC_PROGRAM "msvc consumer"
#include "msvc_program.h"

static int same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

void __stdcall start(void) {
    const char* version = ov_version();
    check(version != NULL && version[0] != '\0', "ov_version gives a version");
    check(same(ov_status_name(OV_E_TIMEOUT), "OV_E_TIMEOUT"), "ov_status_name names a code");
    if (failures == 0) {
        say(MSVC_PROGRAM ": ok ");
        say(version);
        say("\n");
    }
    ExitProcess(failures);
}
