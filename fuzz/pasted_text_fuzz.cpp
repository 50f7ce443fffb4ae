// Any bytes pasted into the import dialog: classified, and read as servers when they are no subscription address;
// refused with a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/base/text.h"
#include "core/import/pasted_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  const auto pasted = vpn_core::classify_pasted_text(text);
  if (!pasted) {
    if (!pasted.error().is<vpn_core::errors::Subscription>()) std::abort();
    return 0;
  }
  if (const auto* subscription = std::get_if<vpn_core::PastedSubscription>(&*pasted)) {
    if (subscription->address.empty()) std::abort();
    return 0;
  }
  const auto servers = vpn_core::read_pasted_servers(std::get<vpn_core::PastedServers>(*pasted).text);
  if (!servers) {
    if (!vpn_core::is_valid_utf8(servers.error().message())) std::abort();
  } else if (servers->profiles.empty()) {
    std::abort();
  }
  return 0;
}
