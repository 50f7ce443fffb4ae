// Any bytes as a downloaded subscription body: recognised or refused, never a crash; every profile it yields
// survives being stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/import/subscription_body.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = orvane_fuzz::input_text(data, size);
  const auto result = vpn_core::parse_subscription_body(body);
  if (!result) {
    if (!result.error().is<vpn_core::errors::Subscription>()) std::abort();
    if (!vpn_core::is_valid_utf8(result.error().message())) std::abort();
    return 0;
  }
  // Every entry left out keeps its reason for the message that nothing could be read.
  if (result->skipped > 0 && !result->first_refusal) std::abort();
  for (const auto& profile : result->profiles) {
    if (!vpn_core::is_valid_utf8(profile.name)) std::abort();
    orvane_fuzz::check_profile_round_trip(profile);
  }
  return 0;
}
