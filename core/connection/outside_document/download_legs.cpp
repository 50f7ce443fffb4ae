#include "core/connection/outside_document/download_legs.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/document_hosts.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/outbound_protocol.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {
namespace {

constexpr std::string_view kXhttpFields[] = {"xhttpSettings", "splithttpSettings"};

std::uint16_t leg_port(const Json& leg) {
  const Json* port = find_field(leg, "port");
  if (port && port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535) {
    return static_cast<std::uint16_t>(port->get<std::uint64_t>());
  }
  return 0;
}

CoreError leg_sent_home(std::string_view host, std::string_view address) {
  return errors::UnusableProfile{fmt::format(
      "загрузка XHTTP идёт через «{}», а он указывает на адрес этого компьютера или локальной сети {} — такой "
      "профиль не запускается",
      host, address)};
}

}  // namespace

Result<void> visit_xhttp_legs(Json& xhttp, std::string_view place, const LegVisit& visit) {
  if (!xhttp.is_object()) return {};
  for (const std::string& key : field_keys(xhttp, "extra")) {
    TRY(visit_xhttp_legs(xhttp[key], member_place(place, key), visit));
  }
  for (const std::string& key : field_keys(xhttp, "downloadSettings")) {
    const std::string leg_at = member_place(place, key);
    TRY_ASSIGN(const LegChoice choice, visit(xhttp[key], leg_at));
    if (choice == LegChoice::Remove) {
      xhttp.erase(key);
      continue;
    }
    TRY(visit_stream_legs(xhttp[key], leg_at, visit));
  }
  return {};
}

Result<void> visit_stream_legs(Json& stream, std::string_view place, const LegVisit& visit) {
  if (!stream.is_object()) return {};
  for (const std::string_view field : kXhttpFields) {
    for (const std::string& key : field_keys(stream, field)) {
      TRY(visit_xhttp_legs(stream[key], member_place(place, key), visit));
    }
  }
  return {};
}

std::optional<std::string> download_leg_host(const Json& leg) {
  const std::string* address = find_text_field(leg, "address");
  if (!address) return std::nullopt;
  const std::string_view host = core_address_text(*address);
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

Result<void> refuse_local_leg(std::string_view host) {
  if (!is_local_host(host)) return {};
  return std::unexpected(errors::UnusableProfile{fmt::format(
      "загрузка XHTTP идёт через «{}» — это адрес этого компьютера или локальной сети, такой профиль не запускается",
      host)});
}

Result<void> refuse_local_leg_answer(std::string_view host, const std::vector<IpAddress>& addresses) {
  const auto local = std::find_if(addresses.begin(), addresses.end(), is_local_address);
  if (local == addresses.end()) return {};
  return std::unexpected(leg_sent_home(host, format_ip(*local)));
}

Result<void> refuse_legs_sent_home_by_hosts(Json& document) {
  const DocumentHosts hosts(document);
  const LegVisit check = [&](Json& leg, const std::string&) -> Result<LegChoice> {
    const auto host = download_leg_host(leg);
    if (!host || parse_ip_literal(*host)) return LegChoice::Keep;
    const auto answer = hosts.answer(*host, Unjudged::CountWhenLocal);
    if (!answer) return LegChoice::Keep;
    if (answer->name && is_local_host(*answer->name)) return std::unexpected(leg_sent_home(*host, *answer->name));
    const auto local = std::find_if(answer->addresses.begin(), answer->addresses.end(), is_local_address);
    if (local != answer->addresses.end()) return std::unexpected(leg_sent_home(*host, format_ip(*local)));
    return LegChoice::Keep;
  };
  return for_each_outbound(document, [&](Json& outbound, const std::string& place) -> Result<void> {
    for (const std::string& key : field_keys(outbound, "streamSettings")) {
      TRY(visit_stream_legs(outbound[key], member_place(place, key), check));
    }
    return {};
  });
}

std::vector<ServerEndpoint> download_leg_names(const Profile& profile) {
  std::vector<ServerEndpoint> names;
  const LegVisit collect = [&](Json& leg, const std::string&) -> Result<LegChoice> {
    auto host = download_leg_host(leg);
    // Local names and those the core cannot read are refused when the document is built, without a lookup.
    if (host && !parse_ip_literal(*host) && !is_local_host(*host) && is_dialable_host(*host)) {
      names.push_back({std::move(*host), leg_port(leg)});
    }
    return LegChoice::Keep;
  };
  if (!profile.template_) {
    if (profile.stream.network != Network::Xhttp || !profile.stream.extra) return names;
    auto extra = parse_json(*profile.stream.extra);
    if (extra) (void)visit_xhttp_legs(*extra, "", collect);
    return names;
  }
  const Json* outbounds = find_field(*profile.template_, "outbounds");
  if (!outbounds || !outbounds->is_array()) return names;
  for (const Json& outbound : *outbounds) {
    if (!is_server_outbound(outbound)) continue;
    if (const Json* stream = find_field(outbound, "streamSettings")) {
      Json copy = *stream;
      (void)visit_stream_legs(copy, "", collect);
    }
  }
  return names;
}

ResolvedHosts pin_download_legs(Json& stream, const ResolvedHosts& resolved_hosts) {
  ResolvedHosts pinned;
  (void)visit_stream_legs(stream, "", [&](Json& leg, const std::string&) -> Result<LegChoice> {
    const auto host = download_leg_host(leg);
    if (!host || parse_ip_literal(*host)) return LegChoice::Keep;
    if (const auto found = resolved_hosts.find(*host); found != resolved_hosts.end()) {
      add_use_ip_to_stream(leg);
      pinned.insert(*found);
    }
    return LegChoice::Keep;
  });
  return pinned;
}

}  // namespace vpn_core
