#pragma once
// Cryptographically secure random bytes from the operating system.

#include <cstddef>
#include <span>

namespace platform {

// Fills the buffer; aborts the process if the system source fails, since nothing sound can go on without it.
void fill_random(std::span<std::byte> buffer);

// The same randomness for small amounts (at most 64 bytes at a time), handed out from a per-thread pool that
// fill_random refills: one system call per few hundred UUIDs instead of one each. A forked child never reuses
// bytes its parent has pooled.
void fill_random_pooled(std::span<std::byte> buffer);

}  // namespace platform
