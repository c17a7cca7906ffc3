// A program outside the project that uses only the installed headers and library.
#include <cstdio>
#include <cstring>

#include <ovruntime/logger.h>
#include <ovruntime/safe_string.h>
#include <ovruntime/status.h>
#include <ovruntime/version.h>

int main() {
    char buf[4];
    const unsigned int n = safe_strlcpyA(buf, "hello", sizeof buf);
    ILogger::Initialize("consumer", 0, 0);
    const std::string text = OvStatusText(OV_E_TIMEOUT);
    std::printf("%s %u %s %s\n", OvLibraryVersion(), n, buf, text.c_str());
    return (n == 4 && std::strcmp(buf, "hel") == 0 && text == "OV_E_TIMEOUT (-9982)") ? 0 : 1;
}
