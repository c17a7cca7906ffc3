/*
 * Ignores SIGPIPE process-wide, so such writes fail with EPIPE, and asks isatty about stdout.
 */
#include <signal.h>
#include <unistd.h>

#include "platform.h"

namespace ovrt::platform {

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace ovrt::platform
