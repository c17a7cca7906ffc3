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

// Whether the event loop keeps a receive of its own pending on the socket, rather than waiting
// for readability and reading with ReadDatagram (and letting a waiting caller read instead).
// Windows: the event loop waits for a datagram socket's readability on a select() thread of
// its own, so every wake is a hand-off between two threads (under Wine each one several
// round trips to its server, and the re-arming of that wait as many again); a pending
// overlapped receive completes straight into the loop's completion port. Linux: the loop's
// own thread waits for readability, and a waiting caller may read for it.
//
// Off on both systems for now. Under Wine 8 a process that ends (ExitProcess) while the loop's
// overlapped receive is pending dies of a segfault in about one run in a hundred under load,
// inside Wine's own termination of a thread it starts then; with the readability wait, none
// in 242 runs. The in-place receive halves the round trip under Wine (3.4x the raw Winsock
// floor to 1.3-1.5x), so it comes back once a process can end with it pending.
inline constexpr bool kLoopReceivesInPlace = false;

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
