/*
 * Filters a socket options object in place against a fixed list of names. Members that match no
 * kept name are erased and recorded by place in `removed`. A kept happyEyeballs object gets a
 * second pass that bounds its dial count.
 */
#include "core/connection/outside_document/socket_options.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

constexpr std::string_view kKeptOptions[] = {
    "domainStrategy",   "dialerProxy",   "tcpFastOpen",    "tcpKeepAliveInterval",
    "tcpKeepAliveIdle", "tcpCongestion", "tcpWindowClamp", "tcpMaxSeg",
    "tcpUserTimeout",   "v6only",        "tcpMptcp",       "happyEyeballs"};

bool is_kept_option(std::string_view key) {
  return std::any_of(std::begin(kKeptOptions), std::end(kKeptOptions),
                     [&](std::string_view field) { return is_field_key(key, field); });
}

// The signed branch serves integers stored as signed, whose lower bound must be tested too. With
// the limit of 4, the values 0 and 4 pass, while 5, -1, 2.5 and the text "4" do not.
bool is_few_enough_dials(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= kCoreHappyEyeballsDials;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
         value.get<std::int64_t>() <= kCoreHappyEyeballsDials;
}

// Each dial may be a fresh connection attempt to another address of the name: a provider's count would multiply
// the machine's connections without bound.
void keep_few_dials(Json& happy_eyeballs, std::string_view place, RemovedKeys& removed) {
  if (!happy_eyeballs.is_object()) return;
  for (const std::string& key : field_keys(happy_eyeballs, "maxConcurrentTry")) {
    if (is_few_enough_dials(happy_eyeballs[key])) continue;
    happy_eyeballs.erase(key);
    removed.add(member_place(place, key));
  }
}

}  // namespace

void keep_known_socket_options(Json& sockopt, std::string_view place, RemovedKeys& removed) {
  if (!sockopt.is_object()) return;
  for (auto member = sockopt.begin(); member != sockopt.end();) {
    if (is_kept_option(member.key())) {
      if (is_field_key(member.key(), "happyEyeballs")) {
        keep_few_dials(member.value(), member_place(place, member.key()), removed);
      }
      ++member;
      continue;
    }
    // The place is recorded first, since erasing destroys the key; erase then gives the next
    // member, so only the kept branch advances the iterator.
    removed.add(member_place(place, member.key()));
    member = sockopt.erase(member);
  }
}

}  // namespace vpn_core
