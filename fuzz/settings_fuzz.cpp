// settings.json as it may be found on disk: any bytes must load into usable settings without a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto settings = vpn_core::parse_settings(text);
  if (!settings) return 0;
  // What loading makes of a readable file must pass the save checks, and the file form must read back the same.
  vpn_core::repair_settings(*settings);
  if (!vpn_core::validate_settings(*settings)) std::abort();
  auto again = vpn_core::parse_settings(vpn_core::settings_to_file_text(*settings));
  if (!again || !(*again == *settings)) std::abort();
  static_cast<void>(vpn_core::core_settings(*settings, {}));
  return 0;
}
