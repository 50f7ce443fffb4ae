#pragma once
// Wall-clock time as the records store it.

#include <cstdint>

namespace platform {

// Unix time in milliseconds from the most precise system clock.
std::int64_t unix_time_ms();

}  // namespace platform
