#include "core/storage/dns_server.h"

#include <fmt/format.h>

#include "core/base/char_prefix.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/base/url.h"

namespace vpn_core {
namespace {

bool passes_host_check(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

std::string not_a_dns_host(std::string_view host) {
  return fmt::format("«{}» не похоже на адрес DNS-сервера", quoted_input(host));
}

// "+53" and "53" are ports; "", "+", "-1", "5x" and anything above 65535 are not.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::expected<DnsServer, std::string> parse_url_form(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return std::unexpected(fmt::format("не удалось разобрать «{}»", quoted_input(text)));
  if (!url->host) return std::unexpected(fmt::format("в «{}» нет адреса сервера", quoted_input(text)));
  std::string_view host = *url->host;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  if (host.empty()) return std::unexpected(fmt::format("в «{}» нет адреса сервера", quoted_input(text)));
  if (!passes_host_check(host)) return std::unexpected(not_a_dns_host(host));

  const std::string name(host);
  if (url->scheme == "udp") return DnsUdp{name, url->port.value_or(53)};
  if (url->scheme == "tcp") return DnsTcp{name, url->port.value_or(53)};
  if (url->scheme == "tls") return DnsTls{name, url->port.value_or(853)};
  if (url->scheme == "https") {
    std::string path = url->path;
    if (path.empty() || path == "/") path = "/dns-query";
    return DnsHttps{name, url->port.value_or(443), std::move(path)};
  }
  return std::unexpected(fmt::format("протокол DNS «{}» не поддерживается — используйте udp, tcp, tls или https",
                                     quoted_input(url->scheme)));
}

std::expected<DnsServer, std::string> parse_plain_form(std::string_view text) {
  if (auto ip = parse_ip_literal(text)) return DnsUdp{format_ip(*ip), 53};
  if (auto socket = parse_socket_address(text)) return DnsUdp{format_ip(socket->first), socket->second};

  std::string_view host = text;
  std::uint16_t port = 53;
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    const auto parsed = parse_port_text(text.substr(colon + 1));
    if (!parsed) return std::unexpected(fmt::format("некорректный порт в «{}»", quoted_input(text)));
    host = text.substr(0, colon);
    port = *parsed;
  }
  if (!passes_host_check(host)) return std::unexpected(not_a_dns_host(host));
  return DnsUdp{std::string(host), port};
}

}  // namespace

std::expected<DnsServer, std::string> parse_dns_server(std::string_view text) {
  const std::string_view trimmed = trim_whitespace(text);
  if (trimmed.empty()) return std::unexpected(std::string("адрес DNS-сервера не указан"));
  if (trimmed.find("://") != std::string_view::npos) return parse_url_form(trimmed);
  return parse_plain_form(trimmed);
}

const std::string& dns_server_host(const DnsServer& server) {
  return std::visit([](const auto& variant) -> const std::string& { return variant.host; }, server);
}

std::uint16_t dns_server_port(const DnsServer& server) {
  return std::visit([](const auto& variant) { return variant.port; }, server);
}

bool dns_server_is_ip(const DnsServer& server) { return parse_ip_literal(dns_server_host(server)).has_value(); }

}  // namespace vpn_core
