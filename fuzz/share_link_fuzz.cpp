// Share-link parsing on arbitrary text: never crashes, and whatever it accepts is a profile that survives being
// stored unchanged and whose Xray document names no file of the user's machine and dials only hosts that the core
// and Go's dialler read alike.

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/base64.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/connection/xray_config.h"
#include "core/import/link_url.h"
#include "core/import/share_link.h"
#include "core/import/vmess_fields.h"
#include "fuzz/fuzz_support.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The insecure-link warning would flood the output.
  vpn_core::log::target("vpn_core::profile")->set_level(spdlog::level::off);
  // So would the warnings on XHTTP extras.
  vpn_core::log::target(vpn_core::kXrayConfigLogTarget)->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);

  if (auto parsed = vpn_core::parse_share_link(text)) {
    const vpn_core::Profile& profile = parsed->profile;
    check(profile.id.version() == 4);
    check(profile.source_link == vpn_core::trim_whitespace(text));
    check(!profile.subscription_id && !profile.template_);
    orvane_fuzz::check_profile_round_trip(profile);
    if (auto document = vpn_core::build_xray_config(profile, vpn_core::CoreSettings{}, {})) {
      orvane_fuzz::check_outbounds_name_no_file(*document);
      orvane_fuzz::check_outbounds_keep_known_insides(*document);
      orvane_fuzz::check_servers_readable(*document);
    }
  } else {
    check(!parsed.error().message().empty());
  }

  // The quick reading of plain links is an exact shortcut of the full URL parser.
  if (auto quick = vpn_core::parse_plain_link_url(text)) {
    const auto full = vpn_core::parse_url(text);
    check(full.has_value() && *full == quick->to_url());
  }

  // So is the quick reading of flat VMess objects for the JSON library.
  if (auto flat = vpn_core::read_flat_vmess_fields(text)) check(vpn_core::read_vmess_fields_by_library(text) == flat);

  if (auto decoded = vpn_core::decode_base64_text(text)) {
    for (const auto alphabet : {vpn_core::Base64Alphabet::Standard, vpn_core::Base64Alphabet::UrlSafe}) {
      for (const bool padded : {true, false}) {
        check(vpn_core::decode_base64_text(vpn_core::encode_base64(*decoded, alphabet, padded)) == decoded);
      }
    }
  }
  return 0;
}
