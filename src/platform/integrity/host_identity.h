#pragma once
#include <cstddef>
#include <string>
#include <system_error>

#include "platform/foundation/error.h"

namespace ov::platform {

// Failures give the reason in `error`: the system's error (errno on Linux, the last-error value
// on Windows), or one of ours.

// The NetBIOS computer name, at most 15 characters (on Linux the host name's first label,
// upper-cased).
bool NetbiosComputerName(std::wstring& name, std::error_code& error);

// The host's fully qualified name: the host name when it already holds a dot, else the
// canonical name the resolver gives for it (the host name itself when that lookup fails).
bool FullyQualifiedHostName(std::wstring& name, std::error_code& error);

// The machine account SID of `accountName` (which must be this computer's NetBIOS name) into
// sid[0..sidSize). The SID is S-1-5-21-a-b-c, its sub-authorities taken from an app-specific
// id derived from the machine id file (HMAC-SHA256 keyed by the machine id over the product
// key setting, as systemd derives app-specific ids), so the raw machine id never leaves the
// machine; on Windows it is the account the system looks up for that name. When sidSize is too
// small, it is set to the size needed and the call fails with an error meaning
// errc::buffer_too_small.
bool MachineAccountSid(const std::wstring& accountName, unsigned char* sid, unsigned int& sidSize,
                       std::error_code& error);

// Whether sid[0..size) starts with a well-formed binary SID.
bool IsValidSid(const unsigned char* sid, std::size_t size);

// Whether the operating system is a 64-bit one (whatever this process is).
bool OperatingSystemIs64Bit();

}  // namespace ov::platform
