#pragma once
// What the fuzz targets share: the input bytes as text, a log that stays quiet, and the check that an accepted
// profile survives being stored.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/storage/profile.h"
#include "core/storage/record_text.h"

namespace orvane_fuzz {

// The fuzzer's bytes as the text the readers take.
inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Turns every log target off, for readers that log what they refuse: the lines would flood the output.
inline void turn_log_off() {
  setenv("ORVANE_LOG", "off", 1);
  vpn_core::log::reload_directives();
}

// A profile a reader accepted is written as the store writes it, read back and written again: the second text must
// be the first (aborts otherwise, which the fuzzer reports as a crash).
inline void check_profile_round_trip(const vpn_core::Profile& profile) {
  const std::string written = vpn_core::profile_to_file_text(profile);
  auto json = vpn_core::parse_json(written);
  if (!json) std::abort();
  auto reread = vpn_core::profile_from_json(*json);
  if (!reread || vpn_core::profile_to_file_text(*reread) != written) std::abort();
}

}  // namespace orvane_fuzz
