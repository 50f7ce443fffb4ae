// The profile JSON reader must refuse or accept any input without crashing, and what it accepts must survive a
// write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/profile.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto json = vpn_core::parse_json(text);
  if (!json) return 0;
  auto profile = vpn_core::profile_from_json(*json);
  if (!profile) return 0;
  orvane_fuzz::check_profile_round_trip(*profile);
  return 0;
}
