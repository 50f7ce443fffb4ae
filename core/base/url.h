#pragma once
// Absolute URLs as the WHATWG URL Standard parses and serializes them (no base URL), so that a link reads here the
// way a browser reads it. The percent-decoding and form-decoding helpers that every URL user needs come along.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/form_urlencoded.h"
#include "core/base/percent_encoding.h"

namespace vpn_core {

enum class HostKind {
  None,    // no host: "mailto:x", "sc:/path"
  Domain,  // a special scheme's host name, in ASCII (punycode) lower case
  Ipv4,    // a special scheme's host that reads as an IPv4 number, in dotted form
  Ipv6,    // "[...]", compressed
  Opaque,  // a non-special scheme's host, as written (letter case kept) with C0 controls and non-ASCII encoded
  Empty,   // "": "file:///x", "sc:///x"
};

struct Url {
  // Lower case, without ":".
  std::string scheme;
  // Percent-encoded, as serialized.
  std::string username;
  std::string password;
  // Serialized, see HostKind; absent exactly when host_kind is None.
  std::optional<std::string> host;
  HostKind host_kind = HostKind::None;
  // Absent when not given or when it is the special scheme's default.
  std::optional<std::uint16_t> port;
  // Serialized: "/a/b" for a list of segments, the text itself for an opaque path.
  std::string path;
  // Without "?" and "#"; absent and empty differ ("http://h/" and "http://h/?").
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  // "mailto:x", "sc:x": a non-special scheme without "/" right after it.
  bool has_opaque_path = false;

  bool is_special() const;
  // The serialized URL.
  std::string href() const;
  // The host, without the brackets of an IPv6 address; "" when there is none.
  std::string hostname() const;
  // The port, or the special scheme's default.
  std::optional<std::uint16_t> port_or_default() const;

  bool operator==(const Url&) const = default;
};

// ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);
// 21, 80, 443, 80, 443 for the special schemes but file; nullopt for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// nullopt when the input is not a valid absolute URL. Leading and trailing C0 controls and spaces are ignored, tabs
// and newlines anywhere are removed, and ill-formed UTF-8 reads as U+FFFD. Work and memory are linear in the input.
std::optional<Url> parse_url(std::string_view input);

}  // namespace vpn_core
