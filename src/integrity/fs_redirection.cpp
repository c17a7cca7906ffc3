#include "integrity/fs_redirection.h"

#include "ovruntime/logger.h"
#include "platform/utils/wow64.h"

namespace ov::integrity {

FsRedirectionOff::FsRedirectionOff(const char* function) : function_(function) {
    // Whether this process runs under WOW64 never changes while it lives.
    static const bool wow64 = platform::ProcessIsWow64();
    if (!wow64) return;
    active_ = true;
    const long error = platform::DisableFsRedirection(previous_);
    if (error != 0) {
        previous_ = nullptr;
        OV_LOG(LOG_LEVEL_ERROR, function_, "Error disabling FS redirection. Error: %d",
               static_cast<int>(error));
    }
}

FsRedirectionOff::~FsRedirectionOff() {
    if (!active_) return;
    const long error = platform::RevertFsRedirection(previous_);
    if (error != 0) {
        OV_LOG(LOG_LEVEL_ERROR, function_, "Error reverting FS redirection. Error: %d",
               static_cast<int>(error));
    }
}

}  // namespace ov::integrity
