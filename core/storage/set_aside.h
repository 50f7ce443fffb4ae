#pragma once
// Damaged records that start-up moves out of the way are kept, never replaced: the first copy takes the name given
// ("profiles.broken"), each later one the next number after it ("profiles.broken.1", ".2", …). Only the newest
// kSetAsideKept stay; an older copy goes only once a newer one has been moved into place.

#include <cstddef>
#include <filesystem>

#include "core/base/core_error.h"

namespace vpn_core {

inline constexpr std::size_t kSetAsideKept = 10;

// Moves `file` into the sequence named by `aside` (the folder and first name of the copies) and gives the name it
// took. Io "перенос <file>" when the move fails; nothing is removed then.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file, const std::filesystem::path& aside);

}  // namespace vpn_core
