#include "core/connection/outside_document/narrow_conditions.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/domain_entries.h"
#include "core/connection/outside_document/ip_ranges.h"
#include "core/connection/outside_document/rule_conditions.h"

namespace vpn_core {
namespace {

using Entries = std::vector<std::string_view>;

// The protocols of nearly every request a browser makes, as the core's sniffers name them.
constexpr std::array<std::string_view, 3> kCommonProtocols = {"http", "tls", "quic"};

bool all_narrow(const Entries& entries, const std::function<bool(std::string_view)>& is_narrow) {
  return !entries.empty() && std::all_of(entries.begin(), entries.end(), is_narrow);
}

bool ip_list_is_narrow(const Entries& entries) {
  std::vector<AddressListEntry> read;
  for (const std::string_view text : entries) {
    // A "!" anywhere reverses the entry or its list's code.
    if (text.find('!') != std::string_view::npos) return false;
    auto entry = parse_address_list_entry(text);
    if (!entry) return false;
    read.push_back(std::move(*entry));
  }
  return !read.empty() && leaves_out_public_addresses_of_each_family(read);
}

// An entry takes a common protocol when, as written or trimmed, in any letter case, it begins one. Empty entries
// are dropped by the core.
bool protocol_list_is_narrow(const Entries& entries) {
  bool any_entry = false;
  for (const std::string_view entry : entries) {
    for (const std::string_view written : {entry, trim_whitespace(entry)}) {
      if (written.empty()) continue;
      any_entry = true;
      const std::string lowered = ascii_lower(written);
      for (const std::string_view protocol : kCommonProtocols) {
        if (protocol.starts_with(lowered)) return false;
      }
    }
  }
  return any_entry;
}

// A folder is an entry that ends in "/" once the core turns "\" into "/"; a name that ".exe" trimming leaves empty
// is no program either.
bool process_entry_is_narrow(std::string_view entry) {
  for (const std::string_view written : {entry, trim_whitespace(entry)}) {
    std::string path(written);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.ends_with('/')) return false;
    const std::string lowered = ascii_lower(path);
    if (lowered == ".exe" || lowered.ends_with("/.exe")) return false;
  }
  return true;
}

bool port_list_is_narrow(const Json& value) {
  const auto ranges = port_ranges(value);
  if (!ranges || ranges->empty()) return false;
  return std::none_of(ranges->begin(), ranges->end(), [](const PortRange& range) {
    return (range.first <= 80 && 80 <= range.second) || (range.first <= 443 && 443 <= range.second);
  });
}

// Whether a value of the condition named by `fields` is narrow.
struct NarrowCondition {
  std::vector<std::string_view> fields;
  std::function<bool(const Json&)> is_narrow;
};

// A condition whose value is a text list, narrow when the list is.
std::function<bool(const Json&)> of_text_list(std::function<bool(const Entries&)> list_is_narrow) {
  return [list_is_narrow = std::move(list_is_narrow)](const Json& value) {
    const auto entries = core_text_list(value);
    return entries && list_is_narrow(*entries);
  };
}

const std::vector<NarrowCondition>& narrow_conditions() {
  static const std::vector<NarrowCondition> conditions = {
      {{"domain", "domains"},
       of_text_list([](const Entries& entries) { return all_narrow(entries, domain_entry_is_narrow); })},
      {{"ip"}, of_text_list(ip_list_is_narrow)},
      {{"protocol"}, of_text_list(protocol_list_is_narrow)},
      {{"process"}, of_text_list([](const Entries& entries) { return all_narrow(entries, process_entry_is_narrow); })},
      {{"port"}, port_list_is_narrow},
  };
  return conditions;
}

bool reads_as_one_of(std::string_view key, const std::vector<std::string_view>& fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view field) { return is_field_key(key, field); });
}

// Every member that reads as one of the condition's fields is narrow, and there is one.
bool is_narrow(const Json& rule, const NarrowCondition& condition) {
  bool any_member = false;
  for (const auto& [key, value] : rule.items()) {
    if (!reads_as_one_of(key, condition.fields)) continue;
    if (!condition.is_narrow(value)) return false;
    any_member = true;
  }
  return any_member;
}

}  // namespace

bool has_narrow_condition(const Json& rule) {
  if (!rule.is_object()) return false;
  const auto& conditions = narrow_conditions();
  return std::any_of(conditions.begin(), conditions.end(),
                     [&](const NarrowCondition& condition) { return is_narrow(rule, condition); });
}

}  // namespace vpn_core
