#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace ov::integrity {

// The process-wide identity bytes. Written once, under `gather`, by the first gathering that
// yields bytes; `ready` then publishes them and later readers copy them without the lock.
struct ProcessIdentity {
    std::mutex gather;
    std::atomic<bool> ready{false};
    std::vector<unsigned char> bytes;
};

ProcessIdentity& Identity();

// The detail names, each a registry value name and a key of the details map, in table order.
extern const wchar_t* const kDetailNames[3];
extern const wchar_t* const kCacheKey;
extern const wchar_t* const kProductKey;

}  // namespace ov::integrity
