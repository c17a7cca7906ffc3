#pragma once

namespace ov::platform {

// Whether a process with this id exists (also one owned by another user). Ids that no
// process can have (0 or above the system's pid range) never exist.
bool ProcessExists(unsigned int pid);

}  // namespace ov::platform
