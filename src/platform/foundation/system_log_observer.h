#pragma once
#include "platform/foundation/system_log.h"

namespace ov::platform {

// Called by each platform's SystemLog::Write with the record it writes.
void NotifyLoggedEventObserver(const LoggedEvent& event);

}  // namespace ov::platform
