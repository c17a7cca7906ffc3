#pragma once
// File-system redirection of the calling thread, off while a file request runs.

namespace ov::integrity {

// Turns the calling thread's file-system redirection off while it lives, where the system
// redirects a 32-bit process's view of the system folder (a 32-bit process on 64-bit
// Windows), and restores it on destruction. Failures are logged under `function` and the
// caller goes on. Elsewhere it does nothing.
class FsRedirectionOff {
public:
    explicit FsRedirectionOff(const char* function);
    ~FsRedirectionOff();
    FsRedirectionOff(const FsRedirectionOff&) = delete;
    FsRedirectionOff& operator=(const FsRedirectionOff&) = delete;

private:
    const char* m_function;
    bool m_active = false;
    void* m_previous = nullptr;
};

}  // namespace ov::integrity
