#pragma once

namespace ov::platform {

// The cryptographic library's old thread-safety interface (a lock count, a locking callback and
// a thread-identity callback). Linux: OpenSSL 3 keeps the calls but locks internally, asks for
// one lock and ignores the registrations. Windows: there is no OpenSSL (digests use CNG), so
// the same holds: one lock and nothing for a registration to reach.
using CryptoLockFn = void (*)(int mode, int lockIndex, const char* file, int line);
using CryptoThreadIdFn = unsigned long (*)();

// Bit of a locking callback's mode that asks for the lock (clear: release it).
inline constexpr int kCryptoLockRequest = 1;

int CryptoNumLocks();
void SetCryptoThreadIdCallback(CryptoThreadIdFn fn);
void SetCryptoLockingCallback(CryptoLockFn fn);

}  // namespace ov::platform
