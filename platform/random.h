#pragma once
// Cryptographically secure random bytes from the operating system.

#include <cstddef>
#include <span>

namespace platform {

// Fills the buffer; aborts the process if the system source fails, since nothing sound can go on without it.
void fill_random(std::span<std::byte> buffer);

}  // namespace platform
