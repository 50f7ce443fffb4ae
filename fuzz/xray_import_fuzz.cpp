// Any JSON text read as a provider's Xray configuration: the importer must never crash or throw, and every
// profile it makes must survive being stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/json.h"
#include "core/import/xray_import.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto value = vpn_core::parse_json(text);
  if (!value) return 0;
  const auto result = vpn_core::import_xray_json(*value);
  for (const auto& profile : result.profiles) {
    if (profile.port == 0) std::abort();
    orvane_fuzz::check_profile_round_trip(profile);
  }
  return 0;
}
