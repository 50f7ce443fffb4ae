#include "core/connection/outside_document/document_hosts.h"

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"

namespace vpn_core {
namespace {

std::optional<std::string> first_text(const Json& value, const std::function<bool(std::string_view)>& holds) {
  if (value.is_array()) {
    for (const Json& element : value) {
      if (auto text = first_text(element, holds)) return text;
    }
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = core_address_text(value.get_ref<const std::string&>());
  if (!holds(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

DocumentHosts::DocumentHosts(const Json& document) {
  const Json* dns = find_field(document, "dns");
  const Json* hosts = dns ? find_field(*dns, "hosts") : nullptr;
  if (!hosts || !hosts->is_object()) return;
  for (const auto& [key, value] : hosts->items()) {
    const std::string lowered = ascii_lower(key);
    const std::string_view text = lowered;
    if (text.starts_with("full:")) {
      names_[std::string(text.substr(5))].push_back(&value);
    } else if (text.starts_with("domain:")) {
      domains_[std::string(text.substr(7))].push_back(&value);
    } else if (text.starts_with("keyword:")) {
      keywords_.emplace_back(text.substr(8), &value);
    } else {
      names_[lowered].push_back(&value);
    }
  }
}

std::optional<std::string> DocumentHosts::first_answer(std::string_view name,
                                                       const std::function<bool(std::string_view)>& holds) const {
  const std::string lowered = ascii_lower(name);
  auto first_of = [&](const std::unordered_map<std::string, std::vector<const Json*>>& index,
                      const std::string& key) -> std::optional<std::string> {
    const auto found = index.find(key);
    if (found == index.end()) return std::nullopt;
    for (const Json* value : found->second) {
      if (auto text = first_text(*value, holds)) return text;
    }
    return std::nullopt;
  };
  if (auto text = first_of(names_, lowered)) return text;
  // The name itself, then each parent: "a.b.example", "b.example", "example".
  for (std::string_view domain = lowered;;) {
    if (auto text = first_of(domains_, std::string(domain))) return text;
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  for (const auto& [keyword, value] : keywords_) {
    if (lowered.find(keyword) == std::string::npos) continue;
    if (auto text = first_text(*value, holds)) return text;
  }
  return std::nullopt;
}

}  // namespace vpn_core
