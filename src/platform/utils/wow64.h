#pragma once
// 64-bit Windows beneath a 32-bit process, and the file-system redirection it brings.
namespace ov::platform {

// Whether the system is a 64-bit one: on Windows, it has a folder of 32-bit system files
// (the call that names it is present and does not answer "not implemented"); on Linux, the
// kernel's machine is a 64-bit one.
bool SystemIs64Bit();

// Whether this process is a 32-bit one running on a 64-bit Windows. Never on Linux.
bool ProcessIsWow64();

// Turns the calling thread's file-system redirection off; `previous` keeps what the revert
// needs. Returns 0 or the system's error number. Linux has no redirection: both succeed and
// change nothing.
long DisableFsRedirection(void*& previous);
long RevertFsRedirection(void* previous);

}  // namespace ov::platform
