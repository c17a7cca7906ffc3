#pragma once
// Direct reads of the engine's datagram socket, for the one thread at a time that reads it
// outside the event loop's own receive operations. The socket stays the loop's: these calls
// change none of its modes, so the loop's sends and waits behave as before.
//
// Linux: poll() and recvfrom() with MSG_DONTWAIT on the descriptor.
// Windows: select() and recvfrom() on the SOCKET; a read is made only after select() reported
// the socket readable, so the blocking socket never blocks the reader.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ov::platform {

// Waits until `socket` has a datagram to read (or an error that a read reports) or `timeout`
// has passed; true when a read may be tried.
bool WaitDatagram(std::uintptr_t socket, std::chrono::microseconds timeout);

enum class DatagramRead { Read, None, Failed };

// Reads one datagram without waiting into `buffer` (`capacity` bytes). Read: `length` holds
// its size and `address`/`port` its IPv4 source in host byte order. None: no datagram is
// there. Failed: the read reported an error (a datagram may still follow; Windows reports an
// earlier send's unreachable peer this way).
DatagramRead ReadDatagram(std::uintptr_t socket, char* buffer, std::size_t capacity,
                          std::size_t& length, std::uint32_t& address, std::uint16_t& port);

}  // namespace ov::platform
