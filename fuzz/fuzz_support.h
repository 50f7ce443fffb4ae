#pragma once
// What the fuzz targets share: the input bytes as text, a log that stays quiet, the check that an accepted profile
// survives being stored, and the check that a written Xray document names no file of the user's machine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/go_json_keys.h"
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

// Aborts when stream settings (an outbound's, or an XHTTP extra within them, at any depth) hold, in any spelling the
// core reads, "masterKeyLog" or a "certificates" entry given by file.
inline void check_no_file_options(const vpn_core::Json& value) {
  if (value.is_array()) {
    for (const auto& element : value) check_no_file_options(element);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (vpn_core::is_field_key(key, "masterKeyLog")) std::abort();
    if (vpn_core::is_field_key(key, "certificates") && member.is_array()) {
      for (const auto& certificate : member) {
        if (vpn_core::find_field(certificate, "certificateFile") || vpn_core::find_field(certificate, "keyFile")) {
          std::abort();
        }
      }
    }
    check_no_file_options(member);
  }
}

// The same for every outbound of a written document.
inline void check_outbounds_name_no_file(const vpn_core::Json& document) {
  const vpn_core::Json* outbounds = vpn_core::find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  for (const auto& outbound : *outbounds) {
    for (const std::string& key : vpn_core::field_keys(outbound, "streamSettings")) {
      check_no_file_options(outbound.at(key));
    }
  }
}

}  // namespace orvane_fuzz
