#include "core/connection/outside_document/ech_settings.h"

#include <string>

#include "core/base/go_address.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/socket_options.h"

namespace vpn_core {
namespace {

constexpr std::string_view kSchemeEnd = "://";

}  // namespace

std::optional<std::string_view> ech_lookup_host(std::string_view config_list) {
  // The core's DNS-over-UDP reader takes user information for a part of the host; Go's URL reader drops it.
  const auto host = url_host(config_list);
  if (!host) return std::nullopt;
  // A second address in one text is no form the program reads as one host.
  if (config_list.find(kSchemeEnd) != config_list.rfind(kSchemeEnd)) return std::string_view();
  return host;
}

bool is_kept_ech_config_list(std::string_view config_list) {
  const auto host = ech_lookup_host(config_list);
  return !host || is_public_host(*host);
}

void keep_known_ech_settings(Json& tls, std::string_view place, RemovedKeys& removed) {
  if (!tls.is_object()) return;
  for (const std::string& key : field_keys(tls, "echSockopt")) {
    keep_known_socket_options(tls[key], member_place(place, key), removed);
  }
  // A value that is no text the core refuses to start with.
  for (const std::string& key : field_keys(tls, "echConfigList")) {
    const Json& value = tls[key];
    if (!value.is_string() || is_kept_ech_config_list(value.get_ref<const std::string&>())) continue;
    tls.erase(key);
    removed.add(member_place(place, key));
  }
}

}  // namespace vpn_core
