// The profile JSON reader must refuse or accept any input without crashing, and what it accepts must survive a
// write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/profile.h"
#include "core/storage/record_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto json = vpn_core::parse_json(text);
  if (!json) return 0;
  auto profile = vpn_core::profile_from_json(*json);
  if (!profile) return 0;
  const std::string written = vpn_core::profile_to_file_text(*profile);
  auto reread_json = vpn_core::parse_json(written);
  if (!reread_json) std::abort();
  auto reread = vpn_core::profile_from_json(*reread_json);
  if (!reread || vpn_core::profile_to_file_text(*reread) != written) std::abort();
  return 0;
}
