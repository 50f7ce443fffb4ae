/*
 * Works out which addresses and names a profile's servers and download legs are dialled by, and
 * derives two lists from that. dial_targets gives each endpoint either known addresses or a name
 * to look up. pinned_hosts and around_the_tunnel read the same targets, also after a lookup's
 * answer has been put into their addresses.
 */
#include "core/connection/dial_targets.h"

#include <unordered_map>

#include "core/base/distinct_addresses.h"
#include "core/base/go_address.h"
#include "core/base/result.h"
#include "core/connection/outside_document/document_hosts.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/environment_values.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/outside_document/usable_servers.h"
#include "core/connection/profile_checks.h"

namespace vpn_core {
namespace {

// Exactly one of addresses and lookup is set by the branches here. A literal skips the hosts; a
// name without an entry is looked up as itself, and one whose entry leads to another name is
// looked up under that other name.
DialTarget target_of(const ServerEndpoint& endpoint, const DocumentHosts& hosts) {
  DialTarget target{endpoint.host, endpoint.port, {}, std::nullopt};
  if (const auto literal = parse_ip_literal(endpoint.host)) {
    target.addresses.push_back(*literal);
    return target;
  }
  const auto answer = hosts.answer(endpoint.host);
  if (!answer) {
    target.lookup = endpoint.host;
  } else if (answer->name) {
    target.lookup = *answer->name;
  } else {
    target.addresses = answer->addresses;
  }
  return target;
}

}  // namespace

Result<DialTargets> dial_targets(const Profile& profile) {
  TRY_ASSIGN(std::vector<ServerEndpoint> endpoints, server_endpoints(profile));
  std::vector<ServerEndpoint> legs = download_leg_names(profile);
  // A server or leg the core would take from the environment, or read otherwise than Go's dialler, is no name to
  // look up; the document is refused for it.
  const auto refused = [](const ServerEndpoint& endpoint) {
    return reads_environment(endpoint.host) || !is_dialable_host(endpoint.host);
  };
  std::erase_if(endpoints, refused);
  std::erase_if(legs, refused);
  // A profile without a template gets an empty object, so every name in it falls through to a
  // lookup.
  const DocumentHosts hosts(profile.template_ ? *profile.template_ : Json::object());
  DialTargets targets;
  for (const ServerEndpoint& endpoint : endpoints) targets.servers.push_back(target_of(endpoint, hosts));
  for (const ServerEndpoint& leg : legs) targets.legs.push_back(target_of(leg, hosts));
  return targets;
}

ResolvedHosts pinned_hosts(const DialTargets& targets) {
  ResolvedHosts pinned;
  for (const auto* list : {&targets.servers, &targets.legs}) {
    for (const DialTarget& target : *list) {
      // A target still waiting for its lookup has nothing to pin, and a literal host needs no
      // entry.
      if (target.addresses.empty() || parse_ip_literal(target.host)) continue;
      const IpAddress& preferred = preferred_address(target.addresses);
      // A later target with the same host replaces the earlier entry, and legs come after servers.
      pinned.insert_or_assign(target.host, preferred);
      if (target.lookup) pinned.insert_or_assign(*target.lookup, preferred);
    }
  }
  return pinned;
}

ServerAddresses around_the_tunnel(const DialTargets& targets, const Json& xray_document) {
  UsableServers usable = usable_servers(xray_document);
  ServerAddresses around;
  const auto add = [&](const DialTarget& target) {
    // Name and addresses are both added when both are present, as after a lookup.
    if (target.lookup) around.names.push_back(*target.lookup);
    around.addresses.insert(around.addresses.end(), target.addresses.begin(), target.addresses.end());
  };
  for (const DialTarget& server : targets.servers) {
    if (!usable.unusable_hosts.contains(server.host)) add(server);
  }
  // Points into targets, which outlives the map; of two legs with the same host the first is kept.
  std::unordered_map<std::string, const DialTarget*> legs;
  for (const DialTarget& leg : targets.legs) legs.emplace(leg.host, &leg);
  for (std::string& leg : usable.leg_hosts) {
    // Legs come from the written document, so one may be a literal or a name that targets does not
    // hold; such a name is passed on as it stands.
    if (auto literal = parse_ip_literal(leg)) {
      around.addresses.push_back(*literal);
    } else if (const auto found = legs.find(leg); found != legs.end()) {
      add(*found->second);
    } else {
      around.names.push_back(std::move(leg));
    }
  }
  // Servers and legs may share an address, which would otherwise be listed twice.
  drop_repeated_addresses(around.addresses);
  return around;
}

}  // namespace vpn_core
