/*
 * Removes from the DNS hosts map the answers that are addresses in the user's network. Names stay,
 * and so do addresses of this computer. An entry that loses all its answers is deleted whole
 * instead of being left with an empty list.
 */
#include "core/connection/outside_document/hosts_answers.h"

#include <string>
#include <vector>

#include "core/base/go_address.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/connection/outside_document/final_rules.h"
#include "core/connection/outside_document/local_reach.h"

namespace vpn_core {
namespace {

// An address as the core reads a hosts value, in the user's network and not at this computer.
bool answers_in_users_network(const Json& value) {
  if (!value.is_string()) return false;
  const auto address = parse_ip_literal(core_address_text(value.get_ref<const std::string&>()));
  return address && is_local_address(*address) && !is_this_computer(*address);
}

// False when nothing of the value is left.
bool keep_answers_outside_users_network(Json& value, const std::string& place, RemovedKeys& removed) {
  if (!value.is_array()) {
    if (!answers_in_users_network(value)) return true;
    removed.add(place);
    return false;
  }
  std::vector<std::size_t> gone;
  for (std::size_t index = 0; index < value.size(); ++index) {
    if (answers_in_users_network(value[index])) gone.push_back(index);
  }
  // Tested before the comparison of sizes, so an array that was empty from the start is kept; 0 ==
  // 0 would otherwise drop it.
  if (gone.empty()) return true;
  if (gone.size() == value.size()) {
    removed.add(place);
    return false;
  }
  // Erased from the back so that the remaining indices still hold: with 0 and 2 to go, erasing 0
  // first would move the other to 1. The places are then named in document order, by their
  // original indices.
  for (auto index = gone.rbegin(); index != gone.rend(); ++index) value.erase(*index);
  for (const std::size_t index : gone) removed.add(element_place(place, index));
  return true;
}

}  // namespace

void drop_hosts_in_users_network(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  for (const std::string& dns_key : field_keys(document, "dns")) {
    Json& dns = document[dns_key];
    for (const std::string& hosts_key : field_keys(dns, "hosts")) {
      Json& hosts = dns[hosts_key];
      if (!hosts.is_object()) continue;
      const std::string hosts_at = member_place(dns_key, hosts_key);
      // Keys are collected and erased after the loop, since erasing an entry during it could
      // invalidate the iterator.
      std::vector<std::string> emptied;
      for (auto entry = hosts.begin(); entry != hosts.end(); ++entry) {
        if (!keep_answers_outside_users_network(entry.value(), member_place(hosts_at, entry.key()), removed)) {
          emptied.push_back(entry.key());
        }
      }
      for (const std::string& key : emptied) hosts.erase(key);
    }
  }
}

}  // namespace vpn_core
