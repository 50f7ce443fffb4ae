#pragma once
// Plain POSIX socket helpers of the stand-in core. Everything here stays on the loopback interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fake_core {

// A TCP socket bound to 127.0.0.1 but not yet listening, so that nothing connects to it; -1 when the port is taken
// or on another failure. listen_on makes it listen.
int bind_loopback(std::uint16_t port);
bool listen_on(int fd);

// A connection to a loopback address (127.0.0.0/8 or ::1) given as numeric text; -1 on failure.
int connect_loopback(const std::string& address, std::uint16_t port);

// True for 127.0.0.0/8, ::1 and the name "localhost": the only destinations the stand-in relays to.
bool is_loopback_destination(std::string_view host);

bool write_all(int fd, std::string_view bytes);
// Reads exactly size bytes; false on end of stream or error.
bool read_exact(int fd, void* buffer, std::size_t size);

// Copies both directions between two sockets until either side closes; adds the bytes to the counters.
void relay_both_ways(int client, int destination);

}  // namespace fake_core
