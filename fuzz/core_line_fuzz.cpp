// A core's output is outside input: any bytes must clean, classify, shorten and explain without crashing, and
// what cleaning keeps must be valid UTF-8 without escape characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/connection/core_output.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = orvane_fuzz::input_text(data, size);
  auto line = vpn_core::clean_core_line(raw);
  if (!line) return 0;
  if (!vpn_core::is_valid_utf8(*line) || line->find('\x1b') != std::string::npos) std::abort();
  vpn_core::classify_core_line(*line);
  if (!vpn_core::is_valid_utf8(vpn_core::shorten_core_line(*line))) std::abort();
  vpn_core::explain_core_failure(1, {*line});
  return 0;
}
