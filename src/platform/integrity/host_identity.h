#pragma once
#include <cstddef>
#include <string>

namespace ov::platform {

// Error of a lookup whose SID buffer is too small (the size needed is written back).
constexpr int kErrorInsufficientBuffer = 122;

// Failures give the system's error number in `error` (an errno value on Linux, the last-error
// value on Windows).

// The NetBIOS computer name, at most 15 characters (on Linux the host name's first label,
// upper-cased).
bool NetbiosComputerName(std::wstring& name, int& error);

// The host's fully qualified name: the host name when it already holds a dot, else the
// canonical name the resolver gives for it (the host name itself when that lookup fails).
bool FullyQualifiedHostName(std::wstring& name, int& error);

// The machine account SID of `accountName` (which must be this computer's NetBIOS name) into
// sid[0..sidSize). The SID is S-1-5-21-a-b-c, its sub-authorities taken from an app-specific
// id derived from the machine id file (HMAC-SHA256 keyed by the machine id over the product
// key setting, as systemd derives app-specific ids), so the raw machine id never leaves the
// machine; on Windows it is the account the system looks up for that name. When sidSize is too
// small, it is set to the size needed and the call fails with kErrorInsufficientBuffer.
bool MachineAccountSid(const std::wstring& accountName, unsigned char* sid, unsigned int& sidSize,
                       int& error);

// Whether sid[0..size) starts with a well-formed binary SID.
bool IsValidSid(const unsigned char* sid, std::size_t size);

// Whether the operating system is a 64-bit one (whatever this process is).
bool OperatingSystemIs64Bit();

}  // namespace ov::platform
