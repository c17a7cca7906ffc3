#pragma once
// The settings a command reads, checked before it starts: a malformed value is an error naming
// the setting (exit 2), the same in every command, never a silent default.

namespace ov::tool {

// OVRUNTIME_SERVICE_PORT: empty, or a port from 1 to 65534.
void CheckServicePortSetting();
// OVRUNTIME_SID_KEY: 32 hexadecimal digits.
void CheckSidKeySetting();

}  // namespace ov::tool
