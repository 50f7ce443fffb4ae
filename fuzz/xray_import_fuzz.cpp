// Any JSON text read as a provider's Xray configuration, comments allowed as the import reads it: the importer
// must never crash or throw, and every profile it makes must survive being stored and be at a host that the core and
// Go's dialler read alike. Blanking the comments changes
// nothing but comment bytes, and a text the strict reader takes reads the same with comments allowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/go_address.h"
#include "core/base/json.h"
#include "core/base/json_comments.h"
#include "core/import/xray_import.h"
#include "fuzz/fuzz_support.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_blanking(std::string_view text) {
  const auto blanked = vpn_core::blank_json_comments(text);
  if (!blanked) return;
  check(blanked->size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((*blanked)[i] != text[i]) check((*blanked)[i] == ' ' && text[i] != '\n' && text[i] != '\r');
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  check_blanking(text);
  auto value = vpn_core::parse_json_with_comments(text);
  // The strict reader stops at a NUL byte (the JSON library's end of input) and ignores what follows, where a
  // comment may begin; up to there the two readings agree.
  if (text.find('\0') == std::string_view::npos) {
    if (const auto strict = vpn_core::parse_json(text)) check(value && *value == *strict);
  }
  if (!value) return 0;
  const auto result = vpn_core::import_xray_json(*value);
  check(result.skipped == 0 || result.first_refusal.has_value());
  for (const auto& profile : result.profiles) {
    if (profile.port == 0) std::abort();
    if (!orvane_fuzz::is_readable_host(vpn_core::core_address_text(profile.address))) std::abort();
    orvane_fuzz::check_profile_round_trip(profile);
  }
  return 0;
}
