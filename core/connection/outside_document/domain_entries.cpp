#include "core/connection/outside_document/domain_entries.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/base/go_regexp.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

// Names of every shape a request may carry, as the core sees them: in lower case.
const std::array<std::string, 13>& probe_names() {
  static const std::array<std::string, 13> names = {
      "a",
      "z",
      "0",
      "9",
      "localhost",
      "a.b",
      "1.example",
      "www.example.com",
      "mail-1.example.co.uk",
      "_srv._tcp.example.org",
      "xn--p1ai",
      "xn--80ak6aa92e.xn--p1ai",
      std::string(63, 'q') + "." + std::string(63, '7') + "." + std::string(63, 'x') + "." + std::string(61, 'y'),
  };
  return names;
}

bool pattern_takes_every_name(std::string_view pattern) {
  const auto compiled = GoRegexp::compile(pattern);
  if (!compiled) return true;
  const auto& names = probe_names();
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return compiled->found_in(name); });
}

}  // namespace

bool domain_entry_takes_every_name(std::string_view entry) {
  const auto colon = entry.find(':');
  if (colon == std::string_view::npos) return entry.empty();
  const std::string kind = ascii_lower(entry.substr(0, colon + 1));
  const std::string_view value = entry.substr(colon + 1);
  if (kind == "regexp:") return pattern_takes_every_name(value);
  if (kind == "keyword:" || kind == "domain:") return value.empty();
  return false;
}

}  // namespace vpn_core
