#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace ov::platform {

// Interface types and operational states in the numbering the monitor's logic uses.
constexpr std::uint32_t kIfTypeOther = 1;
constexpr std::uint32_t kIfTypeEthernet = 6;
constexpr std::uint32_t kIfTypePpp = 23;
constexpr std::uint32_t kIfTypeSoftwareLoopback = 24;
constexpr std::uint32_t kIfTypeTunnel = 131;

constexpr std::uint32_t kOperStatusUp = 1;
constexpr std::uint32_t kOperStatusDown = 2;
constexpr std::uint32_t kOperStatusTesting = 3;
constexpr std::uint32_t kOperStatusUnknown = 4;
constexpr std::uint32_t kOperStatusDormant = 5;
constexpr std::uint32_t kOperStatusNotPresent = 6;
constexpr std::uint32_t kOperStatusLowerLayerDown = 7;

enum class AddressFamily { Other, Ipv4, Ipv6 };

struct UnicastAddress {
    AddressFamily family = AddressFamily::Other;
    std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 uses the first four
    std::uint8_t prefixLength = 0;         // on-link prefix
};

struct AdapterRecord {
    std::uint32_t index = 0;
    std::string description;  // the interface name
    std::uint32_t ifType = kIfTypeOther;
    std::uint32_t operStatus = kOperStatusDown;
    std::vector<UnicastAddress> unicast;  // in the kernel's order
};

// Source of the adapter list.
class IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // Fills `out` (emptied first) when the list fits in `capacity` bytes and returns no error;
    // otherwise returns ov::platform::errc::buffer_too_small with the bytes needed in `needed` and
    // leaves `out` empty. Any other failure is the system's error.
    virtual std::error_code QueryAdapters(std::size_t capacity, std::vector<AdapterRecord>& out,
                                          std::size_t& needed) = 0;
};

// The adapter source of this machine (on Linux, of this network namespace).
std::unique_ptr<IAdapterSource> MakeSystemAdapterSource();

// IPv4 mask, network byte order, of a prefix length of 0 to 32; false for a longer one.
bool ConvertLengthToIpv4Mask(unsigned int prefixLength, std::uint32_t& mask);

// Change notifications. A row names the interface a notification was about and, for an
// interface notification, the connected state the system gave for it then (`stateKnown` false
// when it could not be had: the interface is gone, or the lookup failed). `resync` marks the one
// notification delivered after the system dropped notifications (the receive buffer overran),
// which asks the receiver to look at everything afresh.
struct ChangeRow {
    int family = 0;
    std::uint32_t index = 0;
    bool stateKnown = false;
    std::uint8_t connected = 0;
    bool resync = false;
};
// Same numbers as the Windows notification types.
enum ChangeType : int { kChangeParameter = 0, kChangeAdded = 1, kChangeDeleted = 2 };
using ChangeCallback = void (*)(void* context, const ChangeRow* row, ChangeType type);

enum class ChangeKind { Interfaces, UnicastAddresses };

// A subscription to the system's change notifications of one kind, calling the callback on a
// thread of the subscription's (Linux: a netlink socket in the change groups of its kind with a
// thread of its own, one call per kernel message). Destroying it (or Cancel) ends the
// subscription; from inside its own callback the thread is left to finish by itself.
class Subscription {
public:
    virtual ~Subscription() = default;
    virtual bool Cancel() = 0;
};

// A generous receive buffer, so that a burst of changes does not overrun it.
constexpr int kSubscriptionBufferBytes = 4 << 20;

// Null when the subscription cannot be made (Linux: the socket cannot be opened or bound, or its
// thread cannot start); `error` then holds the system's reason.
std::unique_ptr<Subscription> Subscribe(ChangeKind kind, ChangeCallback callback, void* context,
                                        std::error_code& error,
                                        int receiveBufferBytes = kSubscriptionBufferBytes);

}  // namespace ov::platform
