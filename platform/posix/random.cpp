#include "platform/random.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

void fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

namespace {

// Bumped in every forked child, so that pools filled before the fork are thrown away there.
std::atomic<std::uint64_t> fork_generation{0};

struct Pool {
  std::array<std::byte, 4096> bytes{};
  std::size_t used = sizeof(bytes);
  std::uint64_t generation = 0;
};

void register_fork_handler() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
}

}  // namespace

void fill_random_pooled(std::span<std::byte> buffer) {
  if (buffer.size() > 64) return fill_random(buffer);
  register_fork_handler();
  thread_local Pool pool;
  const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation || pool.used + buffer.size() > pool.bytes.size()) {
    fill_random(pool.bytes);
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(buffer.data(), pool.bytes.data() + pool.used, buffer.size());
  // Bytes handed out do not stay behind in the pool.
  std::memset(pool.bytes.data() + pool.used, 0, buffer.size());
  pool.used += buffer.size();
}

}  // namespace platform
