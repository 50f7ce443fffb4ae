// A provider's Xray document is outside input: whatever it holds, adapting it must not crash, the result must be
// an object whose only inbounds are ours on the loopback address, whose log is ours, which has no API, metrics or
// reverse section of the provider's in any spelling the core reads and whose outbounds name no file, and the outbound
// readers must hold up too. Read as the core reads keys and protocol names, the written document has only the
// sections the program knows, rules with only the keys the core reads as conditions and targets, freedom redirects
// only to public IP addresses, burst probes without "connectivity" and with GET or HEAD alone, WireGuard only in
// user space, no text the core would take from the environment ("env:", also as a piece of a list), observatory
// probes of http(s) addresses at intervals of a second or more, no server at the program's own inbounds, every
// dialled host (servers, download legs, redirects, DNS servers, ECH lookups) one the core and Go's dialler read alike,
// no DNS server at the user's machine or network, no ECH lookup but at a public IP address, a statistics listener whose
// outbound no rule, fallback or selector reaches, every freedom outbound's final rules beginning with the block of
// this computer, no dns.hosts answer in the user's network, and in global mode the program's own rule for every
// request last, with every rule before it to freedom a narrow exception.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/go_duration.h"
#include "core/base/go_url.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/connection/outside_document/environment_values.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/own_inbound_servers.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/outside_document/usable_servers.h"
#include "core/connection/xray_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/system_info.h"

namespace {

using vpn_core::Json;

constexpr std::string_view kSections[] = {
    "routing", "dns",     "outbounds", "policy",   "observatory", "burstObservatory",
    "fakeDns", "version", "log",       "inbounds", "stats",       "metrics"};
constexpr std::string_view kRuleKeys[] = {
    "type",       "ruleTag",  "outboundTag", "balancerTag", "domain",     "domains", "ip",
    "port",       "network",  "sourceIP",    "source",      "sourcePort", "user",    "vlessRoute",
    "inboundTag", "protocol", "attrs",       "localIP",     "localPort",  "process", "localOS"};

bool reads_as_one_of(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](std::string_view field) { return vpn_core::is_field_key(key, field); });
}

// Every member of every spelling of the field, for objects only.
template <typename Visit>
void each_field(const Json& object, std::string_view field, Visit visit) {
  for (const std::string& key : vpn_core::field_keys(object, field)) visit(object.at(key));
}

template <typename Visit>
void each_element(const Json& array, Visit visit) {
  if (!array.is_array()) return;
  for (const Json& element : array) visit(element);
}

bool protocol_is(const Json& outbound, std::string_view word) {
  const std::string* protocol = vpn_core::find_text_field(outbound, "protocol");
  return protocol && vpn_core::lowers_to(*protocol, word);
}

// The host of a freedom redirect as the core reads it: Go's net.SplitHostPort, then brackets and white space gone.
std::optional<std::string_view> redirect_host(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const bool bracketed = host.starts_with('[') && host.ends_with(']');
  if (bracketed) host = host.substr(1, host.size() - 2);
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (text.substr(colon + 1).find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (!bracketed && host.find(':') != std::string_view::npos) return std::nullopt;
  return vpn_core::trim_whitespace(host);
}

void check_redirect(const Json& redirect) {
  if (!redirect.is_string()) std::abort();
  const auto host = redirect_host(redirect.get_ref<const std::string&>());
  if (!host || !vpn_core::parse_ip_literal(*host) || vpn_core::is_local_host(*host)) std::abort();
}

void check_kept_by_name(const Json& document) {
  for (const auto& [key, value] : document.items()) {
    if (!reads_as_one_of(key, kSections)) std::abort();
  }
  each_field(document, "routing", [](const Json& routing) {
    each_field(routing, "rules", [](const Json& rules) {
      each_element(rules, [](const Json& rule) {
        if (!rule.is_object()) return;
        for (const auto& [key, value] : rule.items()) {
          if (!reads_as_one_of(key, kRuleKeys)) std::abort();
        }
      });
    });
  });
  each_field(document, "outbounds", [](const Json& outbounds) {
    each_element(outbounds, [](const Json& outbound) {
      if (protocol_is(outbound, "freedom") || protocol_is(outbound, "direct")) {
        each_field(outbound, "settings",
                   [](const Json& settings) { each_field(settings, "redirect", check_redirect); });
      }
      if (protocol_is(outbound, "wireguard")) {
        const Json* settings = vpn_core::find_field(outbound, "settings");
        if (!settings || vpn_core::field_keys(*settings, "noKernelTun") != std::vector<std::string>{"noKernelTun"} ||
            settings->at("noKernelTun") != true) {
          std::abort();
        }
      }
    });
  });
  each_field(document, "burstObservatory", [](const Json& burst) {
    each_field(burst, "pingConfig", [](const Json& ping) {
      if (vpn_core::find_field(ping, "connectivity")) std::abort();
      each_field(ping, "httpMethod", [](const Json& method) {
        if (method != "GET" && method != "HEAD") std::abort();
      });
    });
  });
  each_field(document, "observatory", [](const Json& observatory) {
    each_field(observatory, "probeURL", [](const Json& url) {
      if (!url.is_string() || !vpn_core::is_go_http_url(url.get_ref<const std::string&>())) std::abort();
    });
    each_field(observatory, "probeInterval", [](const Json& interval) {
      const auto nanoseconds =
          interval.is_string() ? vpn_core::parse_go_duration(interval.get_ref<const std::string&>()) : std::nullopt;
      if (!nanoseconds || *nanoseconds < 1'000'000'000) std::abort();
    });
  });
}

// A DNS server is "localhost", fakedns, or dialled at a host that is neither of the user's machine or network nor
// one the program cannot read, and that the core and Go's dialler read alike.
void check_dns_servers(const Json& document) {
  each_field(document, "dns", [](const Json& dns) {
    each_field(dns, "servers", [](const Json& servers) {
      each_element(servers, [](const Json& server) {
        std::vector<const Json*> addresses;
        if (server.is_object()) {
          each_field(server, "address", [&](const Json& address) { addresses.push_back(&address); });
        } else {
          addresses.push_back(&server);
        }
        for (const Json* address : addresses) {
          if (!address->is_string()) continue;
          const std::string_view text = vpn_core::core_address_text(address->get_ref<const std::string&>());
          if (text == "localhost" || text == "fakedns") continue;
          const std::string_view host = text.find("://") == std::string_view::npos
                                            ? vpn_core::core_address_text(orvane_fuzz::host_of_host_port(text))
                                            : orvane_fuzz::url_host(text);
          if (host.empty() || vpn_core::is_local_host(host) || !orvane_fuzz::is_readable_host(host)) std::abort();
        }
      });
    });
  });
}

void check_no_environment_value(const Json& value) {
  if (value.is_string() && vpn_core::reads_environment(value.get_ref<const std::string&>())) std::abort();
  if (value.is_structured()) {
    for (const Json& element : value) check_no_environment_value(element);
  }
}

// The statistics outbound, under the listener's tag: no rule or fallback names it, no selector (a prefix; in a text,
// each piece between commas) takes it.
void check_statistics_outbound_unreached(const Json& document) {
  const Json& metrics = document.at("metrics");
  const std::string* tag = vpn_core::find_text_field(metrics, "tag");
  if (!metrics.is_object() || !tag || vpn_core::field_keys(metrics, "tag").size() != 1) std::abort();
  const auto takes = [&](std::string_view selector) { return tag->starts_with(selector); };
  each_field(document, "routing", [&](const Json& routing) {
    each_field(routing, "rules", [&](const Json& rules) {
      each_element(rules, [&](const Json& rule) {
        if (const std::string* target = vpn_core::find_text_field(rule, "outboundTag"); target && *target == *tag) {
          std::abort();
        }
      });
    });
    each_field(routing, "balancers", [&](const Json& balancers) {
      each_element(balancers, [&](const Json& balancer) {
        const std::string* fallback = vpn_core::find_text_field(balancer, "fallbackTag");
        if (fallback && *fallback == *tag) std::abort();
        each_field(balancer, "selector", [&](const Json& selector) {
          if (selector.is_array()) {
            each_element(selector, [&](const Json& element) {
              if (element.is_string() && takes(element.get_ref<const std::string&>())) std::abort();
            });
          } else if (selector.is_string()) {
            std::string_view text = selector.get_ref<const std::string&>();
            for (auto comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
              if (takes(text.substr(0, comma))) std::abort();
              text.remove_prefix(comma + 1);
            }
            if (takes(text)) std::abort();
          }
        });
      });
    });
  });
}

// An address as the core's ParseAddress reads it, written apart from the program's reader: one pair of brackets
// off, then, when an end is no ASCII letter or digit, Go's white space (Unicode White_Space) off both ends.
std::string_view core_address(std::string_view text) {
  static constexpr std::string_view kWhiteSpace[] = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const auto alphanumeric = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (text.empty() || (alphanumeric(text.front()) && alphanumeric(text.back()))) return text;
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) text.remove_prefix(space.size()), trimmed = true;
      if (text.ends_with(space)) text.remove_suffix(space.size()), trimmed = true;
    }
  }
  return text;
}

bool is_this_machine_address(std::string_view text) {
  const auto address = vpn_core::parse_ip_literal(text);
  if (!address) return false;
  if (vpn_core::is_loopback(*address) || vpn_core::is_unspecified(*address)) return true;
  const auto* v6 = std::get_if<vpn_core::Ipv6>(&*address);
  const auto mapped = v6 ? vpn_core::to_ipv4_mapped(*v6) : std::nullopt;
  return mapped && (vpn_core::is_loopback(*mapped) || vpn_core::is_unspecified(*mapped));
}

// This computer as the final rule names it: loopback, and the unspecified ranges 0.0.0.0/8 and ::.
bool is_this_computer_address(std::string_view text) {
  if (is_this_machine_address(text)) return true;
  const auto address = vpn_core::parse_ip_literal(text);
  const auto* v6 = address ? std::get_if<vpn_core::Ipv6>(&*address) : nullptr;
  const auto mapped = v6 ? vpn_core::to_ipv4_mapped(*v6) : std::nullopt;
  const auto* v4 = mapped ? &*mapped : address ? std::get_if<vpn_core::Ipv4>(&*address) : nullptr;
  return v4 && v4->octets[0] == 0;
}

// Every freedom outbound's final rules begin with the block of this computer, read as the core reads the keys; and no
// dns.hosts answer is an address of the user's network (those of this computer the block refuses to dial).
void check_final_rules_and_hosts(const Json& document) {
  static const Json block = Json::parse(R"({"action": "block", "ip": ["127.0.0.0/8", "::1", "0.0.0.0/8", "::"]})");
  each_field(document, "outbounds", [](const Json& outbounds) {
    each_element(outbounds, [](const Json& outbound) {
      if (!protocol_is(outbound, "freedom") && !protocol_is(outbound, "direct")) return;
      const Json* settings = vpn_core::find_field(outbound, "settings");
      const auto keys = settings ? vpn_core::field_keys(*settings, "finalRules") : std::vector<std::string>{};
      if (keys.size() != 1) std::abort();
      const Json& rules = settings->at(keys.front());
      if (!rules.is_array() || rules.empty() || rules.front() != block) std::abort();
    });
  });
  const auto check_answer = [](const Json& answer) {
    if (!answer.is_string()) return;
    const std::string_view text = core_address(answer.get_ref<const std::string&>());
    if (vpn_core::parse_ip_literal(text) && vpn_core::is_local_host(text) && !is_this_computer_address(text)) {
      std::abort();
    }
  };
  each_field(document, "dns", [&](const Json& dns) {
    each_field(dns, "hosts", [&](const Json& hosts) {
      if (!hosts.is_object()) return;
      for (const Json& value : hosts) {
        check_answer(value);
        each_element(value, check_answer);
      }
    });
  });
}

bool names_this_machine(std::string_view host) {
  if (is_this_machine_address(host)) return true;
  std::string name = vpn_core::ascii_lower(host);
  while (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

// The document's dns.hosts as the core answers from them, read simply: every key tried against the name. Keys of
// the kinds read here are plain, "full:", "domain:" and "keyword:", and a "geosite:" or "ext:" list that gives this
// machine (which the program counts for a server's name); with a key of another kind beside them, an entry this
// reader does not see may join the answer, so it follows no chain then.
class SimpleHosts {
 public:
  explicit SimpleHosts(const Json& document) {
    const Json* dns = vpn_core::find_field(document, "dns");
    hosts_ = dns ? vpn_core::find_field(*dns, "hosts") : nullptr;
    if (!hosts_ || !hosts_->is_object()) {
      hosts_ = nullptr;
      return;
    }
    for (const auto& [key, value] : hosts_->items()) {
      const std::string lowered = vpn_core::ascii_lower(key);
      if (!lowered.starts_with("full:") && !lowered.starts_with("domain:") && !lowered.starts_with("keyword:") &&
          lowered.find(':') != std::string::npos) {
        all_kinds_read_ = false;
      }
    }
  }

  // Whether the core's answer for the name holds this machine.
  bool send_to_this_machine(std::string_view name, int hops_left = 5) const {
    if (!hosts_) return false;
    std::vector<std::string> joined;
    bool any = false;
    for (const auto& [key, value] : hosts_->items()) {
      const std::vector<std::string> values = values_of(value);
      if (!covers(key, values, name)) continue;
      any = true;
      joined.insert(joined.end(), values.begin(), values.end());
    }
    if (!any) return false;
    if (joined.size() == 1 && !vpn_core::parse_ip_literal(joined.front())) {
      if (!all_kinds_read_) return false;
      if (hops_left > 0 && has_entry_for(joined.front())) return send_to_this_machine(joined.front(), hops_left - 1);
      return names_this_machine(joined.front());
    }
    return std::any_of(joined.begin(), joined.end(),
                       [](const std::string& text) { return is_this_machine_address(text); });
  }

 private:
  // One address, or a list whose first name stands for all of it.
  static std::vector<std::string> values_of(const Json& value) {
    std::vector<std::string> values;
    const Json list = value.is_array() ? value : Json::array({value});
    for (const Json& element : list) {
      if (!element.is_string()) continue;
      const std::string text(core_address(element.get_ref<const std::string&>()));
      if (vpn_core::parse_ip_literal(text)) {
        values.push_back(text);
        continue;
      }
      if (text.empty()) return {};
      return {text};
    }
    return values;
  }

  static bool covers(const std::string& key, const std::vector<std::string>& values, std::string_view name) {
    const std::string lowered_key = vpn_core::ascii_lower(key);
    const std::string lowered = vpn_core::ascii_lower(name);
    const std::string_view text = lowered_key;
    if (text.starts_with("full:")) return text.substr(5) == lowered;
    if (text.starts_with("domain:")) {
      const std::string_view domain = text.substr(7);
      return lowered == domain || std::string_view(lowered).ends_with("." + std::string(domain));
    }
    if (text.starts_with("keyword:")) return lowered.find(text.substr(8)) != std::string::npos;
    if (text.starts_with("geosite:") || text.starts_with("ext:")) {
      return std::any_of(values.begin(), values.end(), [](const std::string& v) { return is_this_machine_address(v); });
    }
    if (text.find(':') != std::string_view::npos) return false;
    return text == lowered;
  }

  bool has_entry_for(std::string_view name) const {
    for (const auto& [key, value] : hosts_->items()) {
      if (covers(key, values_of(value), name)) return true;
    }
    return false;
  }

  const Json* hosts_ = nullptr;
  bool all_kinds_read_ = true;
};

// No server entry of a server outbound (its settings, and each element of its lists) is at the program's own
// inbound as the core reads the address and the document's hosts.
void check_no_server_at_own_inbounds(const Json& document, const vpn_core::CoreSettings& settings) {
  static constexpr std::string_view kServers[] = {"vless", "vmess", "trojan",   "shadowsocks",
                                                  "socks", "http",  "hysteria", "wireguard"};
  const SimpleHosts hosts(document);
  const auto check_entry = [&](const Json& entry) {
    const std::string* address = vpn_core::find_text_field(entry, "address");
    const Json* port = vpn_core::find_field(entry, "port");
    if (!address || !port || !port->is_number_unsigned()) return;
    const auto number = port->get<std::uint64_t>();
    if (number != settings.socks_port && number != settings.http_port) return;
    const std::string_view host = core_address(*address);
    if (names_this_machine(host) || hosts.send_to_this_machine(host)) std::abort();
  };
  each_field(document, "outbounds", [&](const Json& outbounds) {
    each_element(outbounds, [&](const Json& outbound) {
      if (std::none_of(std::begin(kServers), std::end(kServers),
                       [&](std::string_view word) { return protocol_is(outbound, word); })) {
        return;
      }
      each_field(outbound, "settings", [&](const Json& settings_object) {
        if (!settings_object.is_object()) return;
        check_entry(settings_object);
        for (const char* list : {"vnext", "servers", "peers"}) {
          each_field(settings_object, list, [&](const Json& entries) { each_element(entries, check_entry); });
        }
      });
    });
  });
}

// The entries of a text list as the core splits it (an array of texts, or one text at every ","); none otherwise.
std::optional<std::vector<std::string>> entries_of(const Json& value) {
  std::vector<std::string> entries;
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1)) {
      entries.emplace_back(text.substr(0, comma));
    }
    entries.emplace_back(text);
    return entries;
  }
  if (!value.is_array()) return std::nullopt;
  for (const Json& element : value) {
    if (!element.is_string()) return std::nullopt;
    entries.push_back(element.get<std::string>());
  }
  return entries;
}

// A port list piece "port" or "from-to" that takes 80 or 443.
bool takes_a_web_port(std::string_view piece) {
  piece = vpn_core::trim_whitespace(piece);
  const auto dash = piece.find('-');
  const auto number = [](std::string_view digits) {
    digits = vpn_core::trim_whitespace(digits);
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return std::all_of(digits.begin(), digits.end(), vpn_core::is_ascii_digit) && digits.size() <= 5 ? value : 0u;
  };
  const unsigned from = number(piece.substr(0, dash));
  const unsigned to = dash == std::string_view::npos ? from : number(piece.substr(dash + 1));
  return (from <= 80 && 80 <= to) || (from <= 443 && 443 <= to);
}

// Whether a condition may be a narrow exception, as far as a few plain forms tell: it is not when it is none at
// all, names a key that never is narrow, or has an entry that plainly takes most requests (a domain entry of every
// dotted name, an address entry reversed or of a whole family, a protocol entry that begins "http", "tls" or "quic",
// a folder of programs, a port list with 80 or 443).
bool may_be_narrow(const std::string& key, const Json& value) {
  const auto entries = entries_of(value);
  const bool port = vpn_core::is_field_key(key, "port");
  if (port && value.is_number_unsigned()) return value != 0 && value != 80 && value != 443;
  if (!entries || entries->empty()) return false;
  const auto none_is = [&](auto plainly_broad) {
    return std::none_of(entries->begin(), entries->end(), plainly_broad);
  };
  if (port) return none_is(takes_a_web_port);
  if (vpn_core::is_field_key(key, "domain") || vpn_core::is_field_key(key, "domains")) {
    return none_is([](const std::string& entry) {
      for (const char* broad : {"", ".", "keyword:", "keyword:.", "regexp:", "regexp:.", "regexp:\\.", "regexp:.*",
                                "regexp:^", "domain:"}) {
        if (entry == broad) return true;
      }
      return false;
    });
  }
  if (vpn_core::is_field_key(key, "ip")) {
    return none_is([](const std::string& entry) {
      return entry.find('!') != std::string::npos || entry == "0.0.0.0/0" || entry == "::/0" || entry == "[::]/0" ||
             entry == "::ffff:0:0/96";
    });
  }
  if (vpn_core::is_field_key(key, "protocol")) {
    return none_is([](const std::string& entry) {
      return !entry.empty() &&
             (std::string_view("http").starts_with(entry) || std::string_view("tls").starts_with(entry) ||
              std::string_view("quic").starts_with(entry));
    });
  }
  if (vpn_core::is_field_key(key, "process")) {
    return none_is(
        [](const std::string& entry) { return entry.empty() || entry.ends_with('/') || entry.ends_with('\\'); });
  }
  return false;
}

// In global mode the program's own rule for every request comes last and goes to an outbound or a balancer of the
// document, and every rule before it to freedom has a condition that may be narrow.
void check_global_mode_rules(const Json& document) {
  const Json* routing = vpn_core::find_field(document, "routing");
  const Json* rules = routing ? vpn_core::find_field(*routing, "rules") : nullptr;
  if (!rules || !rules->is_array() || rules->empty()) std::abort();
  const Json& last = rules->back();
  if (!last.is_object() || last.value("network", "") != "tcp,udp") std::abort();
  const std::string* server = vpn_core::find_text_field(last, "outboundTag");
  const std::string* balancer = vpn_core::find_text_field(last, "balancerTag");
  const Json* outbounds = vpn_core::find_field(document, "outbounds");
  if ((!server && !balancer) || !outbounds || !outbounds->is_array()) std::abort();
  const auto tagged = [&](const std::string& tag, auto is) {
    return std::any_of(outbounds->begin(), outbounds->end(), [&](const Json& outbound) {
      const std::string* own = vpn_core::find_text_field(outbound, "tag");
      return own && *own == tag && is(outbound);
    });
  };
  if (server && !tagged(*server, [](const Json& outbound) { return !protocol_is(outbound, "freedom"); })) {
    std::abort();
  }
  for (std::size_t index = 0; index + 1 < rules->size(); ++index) {
    const Json& rule = rules->at(index);
    const std::string* target = rule.is_object() ? vpn_core::find_text_field(rule, "outboundTag") : nullptr;
    const auto freedom = [](const Json& outbound) {
      return protocol_is(outbound, "freedom") || protocol_is(outbound, "direct");
    };
    if (!target || !tagged(*target, freedom)) continue;
    const bool narrow = std::any_of(rule.items().begin(), rule.items().end(),
                                    [](const auto& member) { return may_be_narrow(member.key(), member.value()); });
    if (!narrow) std::abort();
  }
}

}  // namespace

// The build logs what it removes: the lines would flood the output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvane_fuzz::turn_log_off();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto json = vpn_core::parse_json(text);
  if (!json) return 0;
  vpn_core::Profile profile;
  profile.template_ = std::move(*json);

  vpn_core::ResolvedHosts resolved;
  // A template's endpoints are read from it as they stand; only a profile's own address can be refused.
  // They refuse only a template that gives a key they read under two spellings, which the build refuses as well.
  auto endpoints = vpn_core::server_endpoints(profile);
  for (const auto& endpoint : endpoints.value_or(std::vector<vpn_core::ServerEndpoint>{})) {
    resolved.emplace(endpoint.host, vpn_core::Ipv4{{203, 0, 113, 1}});
  }
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  settings.metrics_port = 10813;
  for (auto routing : {vpn_core::RoutingMode::Provider, vpn_core::RoutingMode::Global}) {
    settings.routing_mode = routing;
    auto document = vpn_core::build_xray_config(profile, settings, resolved);
    if (!endpoints && document) std::abort();
    if (!document) continue;
    if (!document->is_object()) std::abort();
    for (const char* removed : {"reverse", "api"}) {
      if (vpn_core::find_field(*document, removed)) std::abort();
    }
    for (const char* own : {"log", "inbounds", "metrics", "stats"}) {
      if (vpn_core::field_keys(*document, own) != std::vector<std::string>{own}) std::abort();
    }
    if (document->at("log") != vpn_core::xray_log(settings.log_level)) std::abort();
    orvane_fuzz::check_outbounds_name_no_file(*document);
    orvane_fuzz::check_outbounds_keep_known_insides(*document);
    check_kept_by_name(*document);
    check_no_environment_value(*document);
    check_dns_servers(*document);
    check_statistics_outbound_unreached(*document);
    check_final_rules_and_hosts(*document);
    if (routing == vpn_core::RoutingMode::Global) check_global_mode_rules(*document);
    if (!vpn_core::refuse_servers_at_own_inbounds(*document, settings)) std::abort();
    check_no_server_at_own_inbounds(*document, settings);
    orvane_fuzz::check_servers_readable(*document);
    const auto& inbounds = document->at("inbounds");
    if (inbounds.size() != 2) std::abort();
    for (const auto& inbound : inbounds) {
      if (inbound.at("listen") != "127.0.0.1") std::abort();
    }
    // What TUN mode reads of the written document to route its servers around the tunnel.
    (void)vpn_core::usable_servers(*document);
    (void)vpn_core::to_pretty_json(*document);
  }
  // With the first of several servers skipped, as connecting skips a name that does not resolve, no server outbound
  // is left at its host, and the checks above hold as well.
  const auto listed = endpoints.value_or(std::vector<vpn_core::ServerEndpoint>{});
  if (listed.size() < 2) return 0;
  const vpn_core::SkippedServers skipped = {listed.front().host};
  resolved.erase(listed.front().host);
  settings.routing_mode = vpn_core::RoutingMode::Global;
  const auto document = vpn_core::build_xray_config(profile, settings, resolved, skipped);
  if (!document) return 0;
  for (const Json& outbound : document->at("outbounds")) {
    const auto endpoint = vpn_core::outbound_endpoint(outbound);
    if (vpn_core::is_server_outbound(outbound) && endpoint && endpoint->host == listed.front().host) std::abort();
  }
  check_global_mode_rules(*document);
  orvane_fuzz::check_servers_readable(*document);
  check_no_server_at_own_inbounds(*document, settings);
  return 0;
}
