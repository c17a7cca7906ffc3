#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct nlmsghdr;

namespace ov::netmon {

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

enum class AdapterQuery { Ok, BufferOverflow, Failed };

// Size that an adapter list takes in the fixed-record layout the enumeration's buffer protocol
// counts in, so that a long list needs the larger second query.
std::size_t AdapterListBytes(const std::vector<AdapterRecord>& adapters);

// Source of the adapter list and of the connected state of one interface.
class IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // Fills `out` (emptied first) when the list fits in `capacity` bytes; otherwise returns
    // BufferOverflow with the bytes needed in `needed` and leaves `out` empty.
    virtual AdapterQuery QueryAdapters(std::size_t capacity, std::vector<AdapterRecord>& out,
                                       std::size_t& needed) = 0;
    // False when the interface cannot be looked up (it is gone, or the query failed).
    virtual bool LookupConnected(std::uint32_t index, std::uint8_t& connected) = 0;
};

// The adapter source of this machine's network namespace, from rtnetlink dumps.
std::unique_ptr<IAdapterSource> MakeSystemAdapterSource();

// IPv4 mask, network byte order, of a prefix length of 0 to 32; false for a longer one.
bool ConvertLengthToIpv4Mask(unsigned int prefixLength, std::uint32_t& mask);

// Runs `callback` over every message of a received buffer, as mnl_cb_run does, once the whole
// buffer is known to split into messages that lie inside it: libmnl takes a length of 2^31 or
// more for a negative one and walks off the end. A malformed buffer gives -1 with errno EBADMSG.
using MessageCallback = int (*)(const nlmsghdr* message, void* data);
int RunMessages(const void* buf, std::size_t size, unsigned int seq, unsigned int portid,
                MessageCallback callback, void* data);

// One rtnetlink message decoded; false (and `out` untouched) when it is not well formed.
bool ParseLinkMessage(const nlmsghdr* message, AdapterRecord& out, unsigned int& flags);
bool ParseAddressMessage(const nlmsghdr* message, std::uint32_t& index, UnicastAddress& out);

// Change notifications. A row names the interface a message was about; `resync` marks the one
// notification delivered after the kernel dropped messages (the receive buffer overran), which
// asks the receiver to look at everything afresh.
struct ChangeRow {
    int family = 0;
    std::uint32_t index = 0;
    bool resync = false;
};
// Same numbers as the original notification types.
enum ChangeType : int { kChangeParameter = 0, kChangeAdded = 1, kChangeDeleted = 2 };
using ChangeCallback = void (*)(void* context, const ChangeRow* row, ChangeType type);

enum class ChangeKind { Interfaces, UnicastAddresses };

// A subscription: a netlink socket in the change groups of its kind, with a thread of its own
// that calls the callback for every kernel message. Destroying it (or Cancel) ends the thread;
// from inside its own callback the thread is left to finish by itself.
class Subscription {
public:
    virtual ~Subscription() = default;
    virtual bool Cancel() = 0;
};

// A generous receive buffer, so that a burst of changes does not overrun it.
constexpr int kSubscriptionBufferBytes = 4 << 20;

// Null when the socket cannot be opened or bound; `error` then says why.
std::unique_ptr<Subscription> Subscribe(ChangeKind kind, ChangeCallback callback, void* context,
                                        std::string& error,
                                        int receiveBufferBytes = kSubscriptionBufferBytes);

}  // namespace ov::netmon
