/*
 * Switches WOW64 file-system redirection off in the constructor and hands the saved value back in
 * the destructor; Windows keeps this setting per thread, so both must run on the same thread.
 */
#include "integrity/fs_redirection.h"

#include "ovruntime/logger.h"
#include "platform/utils/wow64.h"

namespace ov::integrity {

FsRedirectionOff::FsRedirectionOff(const char* function) : m_function(function) {
    // Whether this process runs under WOW64 never changes while it lives.
    static const bool wow64 = platform::ProcessIsWow64();
    // m_active stays false here, so the destructor has nothing to revert.
    if (!wow64) return;
    m_active = true;
    const long error = platform::DisableFsRedirection(m_previous);
    if (error != 0) {
        m_previous = nullptr;
        OV_LOG(LOG_LEVEL_ERROR, m_function, "Error disabling FS redirection. Error: %d",
               static_cast<int>(error));
    }
}

FsRedirectionOff::~FsRedirectionOff() {
    if (!m_active) return;
    const long error = platform::RevertFsRedirection(m_previous);
    if (error != 0) {
        OV_LOG(LOG_LEVEL_ERROR, m_function, "Error reverting FS redirection. Error: %d",
               static_cast<int>(error));
    }
}

}  // namespace ov::integrity
