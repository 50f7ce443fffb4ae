#include "platform/random.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h, so it comes after it.
#include <bcrypt.h>

#include <cstdlib>
#include <limits>

namespace platform {

void fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t chunk = std::min<std::size_t>(buffer.size() - filled, std::numeric_limits<ULONG>::max());
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data() + filled),
                                            static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) std::abort();
    filled += chunk;
  }
}

// No fork on Windows, and the system generator runs in the process: nothing to gain from a pool.
void fill_random_pooled(std::span<std::byte> buffer) { fill_random(buffer); }

}  // namespace platform
