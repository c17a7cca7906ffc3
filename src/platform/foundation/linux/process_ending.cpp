/*
 * Answers no at all times, so unload-time teardown may wait for its threads.
 */
#include "platform/foundation/process_ending.h"

bool ov::platform::ProcessIsEnding() noexcept {
    return false;
}
