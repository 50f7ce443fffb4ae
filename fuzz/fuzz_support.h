#pragma once
// What the fuzz targets share: the input bytes as text, a log that stays quiet, the check that an accepted profile
// survives being stored, and the checks that a written Xray document names no file of the user's machine and keeps
// inside its outbounds only what the program knows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/go_address.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/storage/profile.h"
#include "core/storage/record_text.h"

namespace orvane_fuzz {

// The fuzzer's bytes as the text the readers take.
inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Turns every log target off, for readers that log what they refuse: the lines would flood the output.
inline void turn_log_off() {
  setenv("ORVANE_LOG", "off", 1);
  vpn_core::log::reload_directives();
}

// A profile a reader accepted is written as the store writes it, read back and written again: the second text must
// be the first (aborts otherwise, which the fuzzer reports as a crash).
inline void check_profile_round_trip(const vpn_core::Profile& profile) {
  const std::string written = vpn_core::profile_to_file_text(profile);
  auto json = vpn_core::parse_json(written);
  if (!json) std::abort();
  auto reread = vpn_core::profile_from_json(*json);
  if (!reread || vpn_core::profile_to_file_text(*reread) != written) std::abort();
}

// Aborts when stream settings (an outbound's, or an XHTTP extra within them, at any depth) hold, in any spelling the
// core reads, "masterKeyLog" or a "certificates" entry given by file.
inline void check_no_file_options(const vpn_core::Json& value) {
  if (value.is_array()) {
    for (const auto& element : value) check_no_file_options(element);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (vpn_core::is_field_key(key, "masterKeyLog")) std::abort();
    if (vpn_core::is_field_key(key, "certificates") && member.is_array()) {
      for (const auto& certificate : member) {
        if (vpn_core::find_field(certificate, "certificateFile") || vpn_core::find_field(certificate, "keyFile")) {
          std::abort();
        }
      }
    }
    check_no_file_options(member);
  }
}

// The same for every outbound of a written document.
inline void check_outbounds_name_no_file(const vpn_core::Json& document) {
  const vpn_core::Json* outbounds = vpn_core::find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  for (const auto& outbound : *outbounds) {
    for (const std::string& key : vpn_core::field_keys(outbound, "streamSettings")) {
      check_no_file_options(outbound.at(key));
    }
  }
}

inline bool reads_as_one_of(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](std::string_view field) { return vpn_core::is_field_key(key, field); });
}

inline bool is_public_ip(const vpn_core::Json& address) {
  if (!address.is_string()) return false;
  const std::string_view host = vpn_core::core_address_text(address.get_ref<const std::string&>());
  return vpn_core::parse_ip_literal(host) && !vpn_core::is_local_host(host);
}

// A host (as the core reads an address) that the core and Go's dialler read alike, judged apart from the program's
// reader: an IP address without a zone, or labels of 1-63 ASCII letters, digits, "-" and "_" between dots, 253
// characters at most besides one final dot.
inline bool is_readable_host(std::string_view host) {
  if (vpn_core::parse_ip_literal(host)) return true;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  for (std::string_view rest = host;;) {
    const std::string_view label = rest.substr(0, rest.find('.'));
    if (label.empty() || label.size() > 63) return false;
    for (const char c : label) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    if (label.size() == rest.size()) return true;
    rest.remove_prefix(label.size() + 1);
  }
}

// Aborts when an entry of a server outbound (its settings, and each element of their server lists) dials a host that
// the core and Go's dialler would read apart: an "address" beside a port number, or a WireGuard "endpoint" written
// "host:port" or "[host]:port".
inline void check_servers_readable(const vpn_core::Json& document) {
  static constexpr std::string_view kServers[] = {"vless", "vmess", "trojan",   "shadowsocks",
                                                  "socks", "http",  "hysteria", "wireguard"};
  const auto check_entry = [](const vpn_core::Json& entry) {
    if (!entry.is_object()) return;
    const std::string* address = vpn_core::find_text_field(entry, "address");
    const vpn_core::Json* port = vpn_core::find_field(entry, "port");
    if (address && port && port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535) {
      const std::string_view host = vpn_core::core_address_text(*address);
      if (!host.empty() && !is_readable_host(host)) std::abort();
    }
    const std::string* endpoint = vpn_core::find_text_field(entry, "endpoint");
    if (!address && endpoint) {
      const std::string_view text = *endpoint;
      const auto colon = text.rfind(':');
      const std::string_view digits = colon == std::string_view::npos ? "" : text.substr(colon + 1);
      if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), vpn_core::is_ascii_digit))
        return;
      std::string_view host = text.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      } else if (host.find(':') != std::string_view::npos) {
        return;
      }
      if (host.find_first_of("[]") != std::string_view::npos) return;
      host = vpn_core::core_address_text(host);
      if (!host.empty() && std::stoul(std::string(digits)) <= 65535 && !is_readable_host(host)) std::abort();
    }
  };
  const vpn_core::Json* outbounds = vpn_core::find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  for (const vpn_core::Json& outbound : *outbounds) {
    const std::string* protocol = vpn_core::find_text_field(outbound, "protocol");
    if (!protocol || std::none_of(std::begin(kServers), std::end(kServers),
                                  [&](std::string_view word) { return vpn_core::lowers_to(*protocol, word); })) {
      continue;
    }
    for (const std::string& key : vpn_core::field_keys(outbound, "settings")) {
      const vpn_core::Json& settings = outbound.at(key);
      if (!settings.is_object()) continue;
      check_entry(settings);
      for (const char* list : {"vnext", "servers", "peers"}) {
        for (const std::string& list_key : vpn_core::field_keys(settings, list)) {
          const vpn_core::Json& entries = settings.at(list_key);
          if (!entries.is_array()) continue;
          for (const vpn_core::Json& entry : entries) check_entry(entry);
        }
      }
    }
  }
}

// The host of "host", "host:port", "[v6]" or "[v6]:port"; empty for anything else around brackets.
inline std::string_view host_of_host_port(std::string_view text) {
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || (close + 1 < text.size() && text[close + 1] != ':')) return {};
    return text.substr(1, close - 1);
  }
  const auto colon = text.find(':');
  return colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos ? text.substr(0, colon)
                                                                                                : text;
}

// The host of "scheme://host[:port]/...": empty with user information or a second "://".
inline std::string_view url_host(std::string_view text) {
  const std::string_view rest = text.substr(text.find("://") + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find("://") != std::string_view::npos || authority.find('@') != std::string_view::npos) return {};
  return vpn_core::core_address_text(host_of_host_port(authority));
}

// An echConfigList the core asks for nowhere (no "://" in it) or at a public IP address.
inline bool is_plain_or_public_ech(std::string_view list) {
  if (list.find("://") == std::string_view::npos) return true;
  const std::string_view host = url_host(list);
  return vpn_core::parse_ip_literal(host) && !vpn_core::is_local_host(host);
}

// Aborts when stream settings (an outbound's, or a download leg's) hold a socket option the program does not keep
// (or happyEyeballs dials more than the core's 4), also among the ECH lookup's, an ECH lookup at anything but a
// public IP address, or a finalmask mask that changes more than the bytes on the wire,
// or when a download leg of their XHTTP settings (or of an "extra" within them) has no address, one of the user's
// machine or network, or one the core and Go's dialler read apart.
inline void check_known_stream(const vpn_core::Json& stream);

inline void check_known_xhttp(const vpn_core::Json& xhttp) {
  for (const std::string& key : vpn_core::field_keys(xhttp, "extra")) check_known_xhttp(xhttp.at(key));
  for (const std::string& key : vpn_core::field_keys(xhttp, "downloadSettings")) {
    const vpn_core::Json& leg = xhttp.at(key);
    if (leg.is_null()) continue;
    const std::string* address = vpn_core::find_text_field(leg, "address");
    if (!address) std::abort();
    const std::string_view host = vpn_core::core_address_text(*address);
    if (host.empty() || vpn_core::is_local_host(host) || !is_readable_host(host)) std::abort();
    check_known_stream(leg);
  }
}

inline void check_known_stream(const vpn_core::Json& stream) {
  static constexpr std::string_view kSocketOptions[] = {
      "domainStrategy",   "dialerProxy",   "tcpFastOpen",    "tcpKeepAliveInterval",
      "tcpKeepAliveIdle", "tcpCongestion", "tcpWindowClamp", "tcpMaxSeg",
      "tcpUserTimeout",   "v6only",        "tcpMptcp",       "happyEyeballs"};
  static constexpr std::string_view kTcpMasks[] = {"header-custom", "fragment", "sudoku", "xmc"};
  static constexpr std::string_view kUdpMasks[] = {"header-custom", "mkcp-legacy", "noise", "salamander", "sudoku"};
  const auto check_socket_options = [](const vpn_core::Json& sockopt) {
    if (!sockopt.is_object()) return;
    for (const auto& [option, setting] : sockopt.items()) {
      if (!reads_as_one_of(option, kSocketOptions)) std::abort();
      if (!vpn_core::is_field_key(option, "happyEyeballs")) continue;
      for (const std::string& dials : vpn_core::field_keys(setting, "maxConcurrentTry")) {
        const vpn_core::Json& count = setting.at(dials);
        if (!count.is_number_integer() || count < 0 || count > 4) std::abort();
      }
    }
  };
  for (const std::string& key : vpn_core::field_keys(stream, "sockopt")) check_socket_options(stream.at(key));
  for (const std::string& key : vpn_core::field_keys(stream, "tlsSettings")) {
    const vpn_core::Json& tls = stream.at(key);
    for (const std::string& ech : vpn_core::field_keys(tls, "echSockopt")) check_socket_options(tls.at(ech));
    for (const std::string& ech : vpn_core::field_keys(tls, "echConfigList")) {
      const vpn_core::Json& list = tls.at(ech);
      if (list.is_string() && !is_plain_or_public_ech(list.get_ref<const std::string&>())) std::abort();
    }
  }
  for (const std::string& key : vpn_core::field_keys(stream, "finalmask")) {
    const vpn_core::Json& finalmask = stream.at(key);
    if (!finalmask.is_object()) continue;
    for (const auto& [list, masks] : finalmask.items()) {
      const bool tcp = vpn_core::is_field_key(list, "tcp");
      if ((!tcp && !vpn_core::is_field_key(list, "udp")) || !masks.is_array()) continue;
      const auto types =
          tcp ? std::span<const std::string_view>(kTcpMasks) : std::span<const std::string_view>(kUdpMasks);
      for (const vpn_core::Json& mask : masks) {
        const std::vector<std::string> type_keys = vpn_core::field_keys(mask, "type");
        if (type_keys.empty()) std::abort();
        for (const std::string& type_key : type_keys) {
          const vpn_core::Json& type = mask.at(type_key);
          if (!type.is_string() || std::none_of(types.begin(), types.end(), [&](std::string_view word) {
                return vpn_core::lowers_to(type.get_ref<const std::string&>(), word);
              })) {
            std::abort();
          }
        }
      }
    }
  }
  for (const char* field : {"xhttpSettings", "splithttpSettings"}) {
    for (const std::string& key : vpn_core::field_keys(stream, field)) check_known_xhttp(stream.at(key));
  }
}

inline bool has_testpre(const vpn_core::Json& value) { return !vpn_core::field_keys(value, "testpre").empty(); }

// The same for every outbound of a written document; besides, a dns outbound sends only to a public IP address and
// VLESS keeps no pre-connection.
inline void check_outbounds_keep_known_insides(const vpn_core::Json& document) {
  const vpn_core::Json* outbounds = vpn_core::find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return;
  for (const vpn_core::Json& outbound : *outbounds) {
    for (const std::string& key : vpn_core::field_keys(outbound, "streamSettings"))
      check_known_stream(outbound.at(key));
    const std::string* protocol = vpn_core::find_text_field(outbound, "protocol");
    if (!protocol) continue;
    for (const std::string& key : vpn_core::field_keys(outbound, "settings")) {
      const vpn_core::Json& settings = outbound.at(key);
      if (!settings.is_object()) continue;
      if (vpn_core::lowers_to(*protocol, "vless")) {
        if (has_testpre(settings)) std::abort();
        for (const std::string& vnext_key : vpn_core::field_keys(settings, "vnext")) {
          const vpn_core::Json& vnext = settings.at(vnext_key);
          if (!vnext.is_array()) continue;
          for (const vpn_core::Json& server : vnext) {
            for (const std::string& users_key : vpn_core::field_keys(server, "users")) {
              const vpn_core::Json& users = server.at(users_key);
              if (!users.is_array()) continue;
              if (std::any_of(users.begin(), users.end(), has_testpre)) std::abort();
            }
          }
        }
      }
      if (!vpn_core::lowers_to(*protocol, "dns")) continue;
      for (const auto& [field, address] : settings.items()) {
        if ((vpn_core::is_field_key(field, "address") || vpn_core::is_field_key(field, "rewriteAddress")) &&
            !is_public_ip(address)) {
          std::abort();
        }
      }
    }
  }
}

}  // namespace orvane_fuzz
