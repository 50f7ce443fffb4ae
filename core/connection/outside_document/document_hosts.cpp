/*
 * Reads dns.hosts once into values and indexes over them, one index for each kind of key, and then
 * answers names from these. The constructor stores each entry's value in values_ and files its
 * position under the key's kind; add_matches gathers the values whose keys cover a name, and
 * lookup joins them and follows a lone name further. Nothing changes after construction, which
 * keeps the pointers into values_ valid during a lookup.
 */
#include "core/connection/outside_document/document_hosts.h"

#include <algorithm>

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"

namespace vpn_core {
namespace {

// The core asks again for a name the hosts answer with, this many more times (app/dns/hosts.go).
constexpr int kMoreHops = 5;

// The text after the prefix, whose letter case aside, else none.
std::optional<std::string_view> after_prefix(std::string_view key, std::string_view prefix) {
  if (key.size() < prefix.size() || !equals_ignoring_ascii_case(key.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  return key.substr(prefix.size());
}

}  // namespace

DocumentHosts::DocumentHosts(const Json& document) {
  const Json* dns = find_field(document, "dns");
  const Json* hosts = dns ? find_field(*dns, "hosts") : nullptr;
  if (!hosts || !hosts->is_object()) return;
  values_.reserve(hosts->size());
  for (const auto& [key, json_value] : hosts->items()) {
    Value value;
    // infra/conf/dns.go: one address, or a list whose first name, when it holds one, stands for all of it.
    const auto read = [&](const Json& element) {
      // An element that is no text is skipped, and the list is read on.
      if (!element.is_string()) return true;
      const std::string_view text = core_address_text(element.get_ref<const std::string&>());
      if (const auto address = parse_ip_literal(text)) {
        value.addresses.push_back(*address);
        return true;
      }
      value.addresses.clear();
      // An empty name gives nothing.
      if (!text.empty()) value.name = std::string(text);
      return false;
    };
    if (json_value.is_array()) {
      for (const Json& element : json_value) {
        if (!read(element)) break;
      }
    } else {
      read(json_value);
    }
    const std::size_t index = values_.size();
    // This has to be worked out before the value is moved into values_ on the next line.
    const bool local = std::any_of(value.addresses.begin(), value.addresses.end(), is_local_address);
    values_.push_back(std::move(value));

    if (const auto name = after_prefix(key, "full:")) {
      // Keys that differ only in letter case end in the same list, so both entries answer.
      names_[ascii_lower(*name)].push_back(index);
    } else if (const auto domain = after_prefix(key, "domain:")) {
      domains_[ascii_lower(*domain)].push_back(index);
    } else if (const auto keyword = after_prefix(key, "keyword:")) {
      keywords_.emplace_back(ascii_lower(*keyword), index);
    } else if (const auto pattern = after_prefix(key, "regexp:")) {
      if (auto compiled = GoRegexp::compile(*pattern)) {
        patterns_.emplace_back(std::move(*compiled), index);
      } else if (local) {
        // A pattern that does not compile cannot be matched, so its entry is remembered only when
        // it gives a local address, for callers that pass CountWhenLocal.
        unjudged_local_.push_back(index);
      }
    } else if (const auto dotless = after_prefix(key, "dotless:")) {
      dotless_.emplace_back(ascii_lower(*dotless), index);
    } else if (after_prefix(key, "geosite:") || after_prefix(key, "ext:")) {
      if (local) unjudged_local_.push_back(index);
    } else {
      names_[ascii_lower(key)].push_back(index);
    }
  }
}

void DocumentHosts::add_matches(std::string_view name, Values& values) const {
  const std::string lowered = ascii_lower(name);
  const auto add = [&](std::size_t index) { values.push_back(&values_[index]); };
  const auto add_all = [&](const std::unordered_map<std::string, std::vector<std::size_t>>& index,
                           const std::string& key) {
    if (const auto found = index.find(key); found != index.end()) {
      for (const std::size_t entry : found->second) add(entry);
    }
  };
  add_all(names_, lowered);
  // The name itself, then each parent: "a.b.example", "b.example", "example".
  for (std::string_view domain = lowered;;) {
    add_all(domains_, std::string(domain));
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  for (const auto& [keyword, entry] : keywords_) {
    if (lowered.find(keyword) != std::string::npos) add(entry);
  }
  for (const auto& [pattern, entry] : patterns_) {
    // The pattern is tried on the name as written and in lower case, because its own letters may
    // be in either case.
    if (pattern.found_in(name) || pattern.found_in(lowered)) add(entry);
  }
  if (lowered.find('.') == std::string::npos) {
    for (const auto& [part, entry] : dotless_) {
      if (lowered.find(part) != std::string::npos) add(entry);
    }
  }
}

// None means that no entry covers the name; an entry that covers it but gives nothing yields an
// answer with neither addresses nor a name.
std::optional<HostsAnswer> DocumentHosts::lookup(std::string_view name, int hops_left, Unjudged unjudged) const {
  Values matched;
  add_matches(name, matched);
  if (unjudged == Unjudged::CountWhenLocal) {
    // Each of these entries holds at least one address. Joined with a name they bring the count to
    // 2 or more, so the name is not followed and the local address is in the answer.
    for (const std::size_t entry : unjudged_local_) matched.push_back(&values_[entry]);
  }
  if (matched.empty()) return std::nullopt;
  HostsAnswer joined;
  std::size_t count = 0;
  for (const Value* value : matched) {
    joined.addresses.insert(joined.addresses.end(), value->addresses.begin(), value->addresses.end());
    count += value->addresses.size();
    if (value->name) {
      joined.name = value->name;
      ++count;
    }
  }
  // Only a single name and nothing else is followed. Two names, or a name beside an address, give
  // a count of 2, and the name is dropped below.
  if (count == 1 && joined.name) {
    if (hops_left > 0) {
      // When no entry covers the next name, the current one is the end of the chain. The hop count
      // also ends entries that name each other: after 5 more lookups the last name is returned as
      // it is.
      if (auto further = lookup(*joined.name, hops_left - 1, unjudged)) return further;
    }
    return joined;
  }
  // Only the addresses of a joined answer count.
  joined.name.reset();
  return joined;
}

std::optional<HostsAnswer> DocumentHosts::answer(std::string_view name, Unjudged unjudged) const {
  return lookup(name, kMoreHops, unjudged);
}

}  // namespace vpn_core
