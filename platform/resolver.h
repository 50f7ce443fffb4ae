#pragma once
// Blocking host-name lookup through the system resolver. Callers bound the wait themselves.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace platform {

// The numeric addresses of the answers in answer order (repeats included), or the resolver's own error text.
std::expected<std::vector<std::string>, std::string> resolve_host(const std::string& host, std::uint16_t port);

}  // namespace platform
