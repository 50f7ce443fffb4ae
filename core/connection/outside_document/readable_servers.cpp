#include "core/connection/outside_document/readable_servers.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/base/char_prefix.h"
#include "core/base/go_address.h"
#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {
namespace {

CoreError unreadable(std::string_view what, std::string_view host) {
  return errors::UnusableProfile{
      fmt::format("{} «{}» ядро не сможет прочитать как IP-адрес или имя — такой профиль не запускается", what,
                  quoted_input(host))};
}

Result<void> refuse_unreadable_legs(const Json& outbound) {
  const LegVisit check = [](Json& leg, const std::string&) -> Result<LegChoice> {
    const auto host = download_leg_host(leg);
    if (host && !is_dialable_host(*host)) return std::unexpected(unreadable("адрес загрузки XHTTP", *host));
    return LegChoice::Keep;
  };
  for (const std::string& key : field_keys(outbound, "streamSettings")) {
    // The walk takes stream settings it may change; this one changes nothing.
    Json stream = outbound.at(key);
    TRY(visit_stream_legs(stream, "", check));
  }
  return {};
}

}  // namespace

Result<void> refuse_unreadable_servers(const Json& document) {
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return {};
  for (const Json& outbound : *outbounds) {
    if (is_server_outbound(outbound)) {
      for (const Json* entry : server_entries(outbound)) {
        const auto endpoint = entry_endpoint(*entry);
        if (endpoint && !is_dialable_host(endpoint->host)) {
          return std::unexpected(unreadable("адрес сервера", endpoint->host));
        }
      }
    }
    TRY(refuse_unreadable_legs(outbound));
  }
  return {};
}

}  // namespace vpn_core
