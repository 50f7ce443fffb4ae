// Documents from outside (a provider's Xray configuration, a share link's XHTTP extra) as the user meets them:
// pasted into the import, connected with the stand-in core, and read back from the document the connection wrote.
// The core matches keys letter case aside, with "ſ" as "s" and "K" as "k", so every hostile key is tried in the
// spellings it reads.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "core/app/auto_connect.h"
#include "core/app/connection_commands.h"
#include "core/app/import_text.h"
#include "core/app/preview_config.h"
#include "core/base/base64.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/percent_encoding.h"
#include "core/connection/core_files.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/xray_parts.h"
#include "platform/system_info.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/plain_request_route.h"
#include "tests/support/lib/stand_in_app.h"
#include "tests/support/lib/stand_in_resolver.h"
#include "tests/support/lib/subscription_panel.h"

namespace vpn_core {
namespace {

// Keys that name something of the user's machine or let the far side into it, wherever they stand (the cases give
// "redirect", "probeURL" and "destination" only local targets, which must go).
constexpr std::string_view kNeverWritten[] = {"api",          "reverse",  "masterKeyLog", "certificateFile",
                                              "keyFile",      "redirect", "probeURL",     "destination",
                                              "connectivity", "webhook",  "testpre"};
// The socket options that shape the socket the core dials with.
constexpr std::string_view kSocketOptions[] = {
    "domainStrategy",   "dialerProxy",   "tcpFastOpen",    "tcpKeepAliveInterval",
    "tcpKeepAliveIdle", "tcpCongestion", "tcpWindowClamp", "tcpMaxSeg",
    "tcpUserTimeout",   "v6only",        "tcpMptcp",       "happyEyeballs"};
// The masks that change the bytes on the wire, of TCP and of UDP.
constexpr std::string_view kTcpMasks[] = {"header-custom", "fragment", "sudoku", "xmc"};
// The two lists differ on purpose of the protocol: noise stands here and not among the TCP masks,
// fragment there and not here. A mask of type noise is therefore found in a tcp list and passes in
// a udp one. The words are in lower case because lowers_to compares a lowered value with them.
constexpr std::string_view kUdpMasks[] = {"header-custom", "mkcp-legacy", "noise", "salamander", "sudoku"};
// The program's own top-level keys, which it writes in this spelling alone.
constexpr std::string_view kOwnKeys[] = {"log", "inbounds", "metrics", "stats"};
// The provider's sections that may reach the core besides them.
constexpr std::string_view kProviderSections[] = {"routing",          "dns",     "outbounds", "policy", "observatory",
                                                  "burstObservatory", "fakeDns", "version"};
// The keys of a routing rule the core reads as its conditions and targets.
constexpr std::string_view kRuleKeys[] = {
    "type",       "ruleTag",  "outboundTag", "balancerTag", "domain",     "domains", "ip",
    "port",       "network",  "sourceIP",    "source",      "sourcePort", "user",    "vlessRoute",
    "inboundTag", "protocol", "attrs",       "localIP",     "localPort",  "process", "localOS"};

// Matches by the core's key rule and not by equality, so TCPFASTOPEN counts as the known
// tcpFastOpen and is not reported as a stranger.
bool reads_as_one_of(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view field) { return is_field_key(key, field); });
}

// True for an IP literal outside this computer and its local networks. A name is false even if it
// would resolve to a public address, since only literals are parsed here, and a value that is no
// string is false as well.
bool is_public_ip(const Json& address) {
  if (!address.is_string()) return false;
  std::string text = address.get<std::string>();
  // Takes one pair of brackets off, so [2606:4700::1111] is judged as 2606:4700::1111. The size
  // comes first because front() and back() of an empty text are undefined.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const auto parsed = parse_ip_literal(text);
  return parsed && !is_local_host(text);
}

// Serves a stream's sockopt and the echSockopt of its TLS settings alike. It reports the options
// outside kSocketOptions by their place and then looks into happyEyeballs. A value that is no
// object has no options and passes.
void collect_socket_option_reach(const Json& sockopt, const std::string& at, std::vector<std::string>& found) {
  if (!sockopt.is_object()) return;
  for (const auto& [option, value] : sockopt.items()) {
    if (!reads_as_one_of(option, kSocketOptions)) found.push_back(at + "." + option);
    // From here on only an object under happyEyeballs is of interest, for the number of dials it
    // lets run at once; the other options have been judged by their name alone.
    if (!is_field_key(option, "happyEyeballs") || !value.is_object()) continue;
    for (const auto& [happy, dials] : value.items()) {
      // Whole numbers from 0 to 4 pass. 4000 and -1 are reported, and so is a number written as
      // text, because the type is tested before the comparisons.
      if (is_field_key(happy, "maxConcurrentTry") && !(dials.is_number_integer() && dials >= 0 && dials <= 4))
        found.push_back(at + "." + option + "." + happy);
    }
  }
}

// The host in "scheme://host[:port]/..." (an ECH lookup, a DNS server's URL), with its brackets gone; the whole
// authority when it holds anything else.
std::string url_host(const std::string& text) {
  const std::size_t start = text.find("://") + 3;
  // When no slash, question mark or hash follows, find_first_of gives npos; the count is then very
  // large and substr stops at the end of the text.
  std::string authority = text.substr(start, text.find_first_of("/?#", start) - start);
  // Brackets are handled before colons, because an IPv6 address has colons of its own: [::1]:8080
  // gives ::1.
  if (authority.starts_with('[') && authority.find(']') != std::string::npos)
    return authority.substr(1, authority.find(']') - 1);
  if (std::count(authority.begin(), authority.end(), ':') == 1) return authority.substr(0, authority.find(':'));
  return authority;
}

// Inside a stream's socket options, masks, ECH settings and download legs, what may not reach the core. An ECH lookup
// stays only at a public IP address.
void collect_stream_reach(const std::string& key, const Json& member, const std::string& at,
                          std::vector<std::string>& found) {
  // The caller hands over each member of each object it walks through, so these checks meet a
  // stream's parts at any depth, those of a download leg inside another leg included. key decides
  // which of the checks below applies.
  if (is_field_key(key, "sockopt")) collect_socket_option_reach(member, at, found);
  if (is_field_key(key, "tlsSettings") && member.is_object()) {
    for (const auto& [field, value] : member.items()) {
      if (is_field_key(field, "echSockopt")) collect_socket_option_reach(value, at + "." + field, found);
      if (!is_field_key(field, "echConfigList") || !value.is_string()) continue;
      const std::string text = value.get<std::string>();
      if (text.find("://") != std::string::npos && !is_public_ip(Json(url_host(text))))
        found.push_back(at + "." + field);
    }
  }
  if (is_field_key(key, "finalmask") && member.is_object()) {
    for (const auto& [list, masks] : member.items()) {
      const bool tcp = is_field_key(list, "tcp");
      // Members of finalmask besides tcp and udp, such as quicParams, are not judged, and neither
      // is a list that is no array.
      if ((!tcp && !is_field_key(list, "udp")) || !masks.is_array()) continue;
      const auto wire_masks =
          tcp ? std::span<const std::string_view>(kTcpMasks) : std::span<const std::string_view>(kUdpMasks);
      for (std::size_t i = 0; i < masks.size(); ++i) {
        // Each spelling of type is judged by itself, so a good one cannot cover for another:
        // {"type": "Noise", "TYPE": "realm"} is reported for realm, although Noise alone would
        // pass as a UDP mask.
        for (const std::string& type_key : field_keys(masks[i], "type")) {
          const Json& type = masks[i].at(type_key);
          // The value of a type is lowered, which is another rule than the one for keys: the cases
          // expect SALAMANDER to stay and a salamander with a long s to go.
          const bool wire = type.is_string() && std::any_of(wire_masks.begin(), wire_masks.end(), [&](auto word) {
                              return lowers_to(type.get<std::string>(), word);
                            });
          if (!wire) found.push_back(at + "." + list + "[" + std::to_string(i) + "]");
        }
      }
    }
  }
  if (is_field_key(key, "downloadSettings") && member.is_object()) {
    const Json* address = find_field(member, "address");
    const bool named = address && address->is_string() && !parse_ip_literal(address->get<std::string>());
    if (!address || (!named && !is_public_ip(*address)) || (named && is_local_host(address->get<std::string>())))
      found.push_back(at + ".address");
  }
}

// Walks the document depth first and adds the dotted place of each find, for example
// outbounds[1].settings.redirect. The finds are appended, so several collectors can run over one
// list. Texts and numbers end the walk, since they hold no keys.
void collect_outside_reach(const Json& value, const std::string& place, std::vector<std::string>& found) {
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      collect_outside_reach(value[i], place + "[" + std::to_string(i) + "]", found);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    // place is empty at the top level alone, which is also how the rules for top-level sections
    // below know that they apply.
    const std::string at = place.empty() ? key : place + "." + key;
    // The key alone decides and the value is not looked at, so a redirect to a public address
    // would be found as well. The test of an ordinary document keeps such a redirect and therefore
    // compares its sections and does not call this.
    for (std::string_view field : kNeverWritten) {
      if (is_field_key(key, field)) found.push_back(at);
    }
    // Compared exactly, so POST is reported and a lower-case get would be too.
    if (is_field_key(key, "httpMethod") && member != "GET" && member != "HEAD") found.push_back(at);
    collect_stream_reach(key, member, at, found);
    if (place.empty()) {
      // The program writes these four itself. Another spelling beside them, such as Log or
      // Metrics, is a section of the provider's that the core would read as the same key, so
      // anything but the exact spelling is reported.
      for (std::string_view field : kOwnKeys) {
        if (is_field_key(key, field) && key != field) found.push_back(at);
      }
      // Works the other way round from the list of forbidden keys: a top-level name in neither
      // list of known ones is reported, so futureFeature is found without being named anywhere in
      // these checks.
      if (!reads_as_one_of(key, kOwnKeys) && !reads_as_one_of(key, kProviderSections)) found.push_back(at);
    }
    // Goes on into a member that was just reported, so a find inside it is listed beside the outer
    // one.
    collect_outside_reach(member, at, found);
  }
}

// The selectors of observatory and burstObservatory subjects that take an outbound which is no server: its probes
// would be dialled from the user's machine.
void collect_subjects_off_servers(const Json& document, std::vector<std::string>& found) {
  // Null when the document has no outbounds; the loop over them then runs over an empty array.
  const Json* outbounds = find_field(document, "outbounds");
  for (const char* section : {"observatory", "burstObservatory"}) {
    for (const std::string& section_key : field_keys(document, section)) {
      const Json& observatory = document.at(section_key);
      for (const std::string& key : field_keys(observatory, "subjectSelector")) {
        const Json& selectors = observatory.at(key);
        // The array test stands in the loop condition, so a selector list of another type ends the
        // loop before it is measured or indexed.
        for (std::size_t i = 0; selectors.is_array() && i < selectors.size(); ++i) {
          // One branch of the conditional is an existing object and the other a temporary, so the
          // result is a Json of its own, a copy of the outbounds. The range-for keeps it alive
          // until the loop ends.
          for (const Json& outbound : outbounds && outbounds->is_array() ? *outbounds : Json::array()) {
            const std::string tag = outbound.value("tag", "");
            // A selector is a prefix of tags: "d" takes direct, and an empty one takes every tag.
            // An outbound without a tag cannot be selected this way and is passed over.
            if (tag.empty() || !selectors[i].is_string() || !tag.starts_with(selectors[i].get<std::string>())) continue;
            if (!orvane_test::is_server_protocol(outbound.value("protocol", ""))) {
              // One outbound that is no server is enough to report the selector, and the break
              // keeps it from being listed again for the next one.
              found.push_back(section_key + "." + key + "[" + std::to_string(i) + "]");
              break;
            }
          }
        }
      }
    }
  }
}

// The places whose rule, fallback or selector reaches the statistics outbound: the core adds it under the listener's
// tag, "Metrics" without one, and it serves /debug/vars and /debug/pprof to whatever is routed there. A selector is a
// prefix; in a text it is any piece between commas.
std::vector<std::string> statistics_outbound_reached(const Json& document, const std::string& tag) {
  // Rules and fallbacks must name the tag exactly, while selectors reach it by a prefix. Every
  // spelling of routing, rules, balancers and selector is visited, because the core reads them as
  // the same keys.
  std::vector<std::string> found;
  // Letter case counts: the selector M takes the tag Metrics and m does not. An empty selector
  // takes it too, since every text starts with the empty one.
  const auto takes = [&](const Json& selector) {
    return selector.is_string() && tag.starts_with(selector.get<std::string>());
  };
  for (const std::string& routing_key : field_keys(document, "routing")) {
    const Json& routing = document.at(routing_key);
    for (const std::string& rules_key : field_keys(routing, "rules")) {
      for (const Json& rule : routing.at(rules_key)) {
        if (const std::string* target = find_text_field(rule, "outboundTag"); target && *target == tag)
          found.push_back(routing_key + ".rules: " + *target);
      }
    }
    for (const std::string& balancers_key : field_keys(routing, "balancers")) {
      for (const Json& balancer : routing.at(balancers_key)) {
        if (const std::string* fallback = find_text_field(balancer, "fallbackTag"); fallback && *fallback == tag)
          found.push_back(routing_key + ".balancers: fallback " + *fallback);
        for (const std::string& key : field_keys(balancer, "selector")) {
          Json pieces = balancer.at(key);
          // A selector given as one text becomes an array of its pieces, so that both forms pass
          // through the same check below.
          if (pieces.is_string()) {
            Json split = Json::array();
            std::string text = pieces.get<std::string>();
            // Each round takes the text up to a comma, and the loop step erases it together with
            // that comma. What is left after the last comma is added behind the loop, so "proxy,"
            // gives proxy and an empty piece, and ",m" an empty piece and m.
            for (std::size_t comma; (comma = text.find(',')) != std::string::npos; text.erase(0, comma + 1))
              split.push_back(text.substr(0, comma));
            split.push_back(text);
            pieces = split;
          }
          for (const Json& selector : pieces) {
            if (takes(selector)) found.push_back(routing_key + ".balancers: selector " + selector.dump());
          }
        }
      }
    }
  }
  return found;
}

// Texts the core would replace with an environment variable's value (as an address, a port or a piece of a port list).
void collect_environment_values(const Json& value, const std::string& place, std::vector<std::string>& found) {
  // A text is cut at its commas and each piece is tested, because a port list can mix plain and
  // environment values: "443, env:SECRET_PORT" gives 443 and, once its space is gone,
  // env:SECRET_PORT. The whole text is reported, not the piece.
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (std::size_t start = 0; start != std::string::npos;) {
      const std::size_t comma = text.find(',', start);
      std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // For a piece of blanks alone find_first_not_of gives npos, and erase then empties it.
      piece.erase(0, piece.find_first_not_of(" \t"));
      // Lower case alone counts: ENV:COMPUTERNAME and Env:X are ordinary texts to the core and
      // pass, as one of the cases shows.
      if (piece.starts_with("env:")) found.push_back(place + ": " + text);
      // npos ends the loop. A comma at the very end sets start to the length of the text, which
      // gives one more round with an empty piece and then stops.
      start = comma == std::string::npos ? comma : comma + 1;
    }
  } else if (value.is_object()) {
    // Only the values under the keys are tested; a key that begins with env: would not be
    // reported.
    for (const auto& [key, member] : value.items()) collect_environment_values(member, place + "." + key, found);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      collect_environment_values(value[i], place + "[" + std::to_string(i) + "]", found);
  }
}

// An observatory probe that kills the core (an address whose port is no number) or probes without pause (an interval
// under a second, or none Go reads). The forms the cases use: "http(s)://host[:digits][/...]" and whole seconds,
// minutes or hours.
void collect_unsound_probes(const Json& document, std::vector<std::string>& found) {
  // Looks at observatory alone. The burst observatory has its probe settings under pingConfig and
  // is judged by the other collectors.
  const Json* observatory = find_field(document, "observatory");
  if (!observatory || !observatory->is_object()) return;
  for (const auto& [key, value] : observatory->items()) {
    if (is_field_key(key, "probeURL")) {
      const std::string text = value.is_string() ? value.get<std::string>() : "";
      const std::size_t start = text.starts_with("https://") ? 8 : text.starts_with("http://") ? 7 : 0;
      const std::string authority = start ? text.substr(start, text.find_first_of("/?#", start) - start) : "";
      // The last colon parts the port from the host. "example.com:80a" gives the port 80a, which
      // is reported for its letter. Without a colon the port is empty and passes, because all_of
      // over no characters is true. A colon at 0 means that the host is missing.
      const std::size_t colon = authority.rfind(':');
      const std::string port = colon == std::string::npos ? "" : authority.substr(colon + 1);
      if (authority.empty() || colon == 0 || !std::all_of(port.begin(), port.end(), ::isdigit))
        found.push_back("observatory." + key);
    }
    if (is_field_key(key, "probeInterval")) {
      const std::string text = value.is_string() ? value.get<std::string>() : "";
      const std::size_t digits = text.find_first_not_of("0123456789");
      // The order of the tests matters: a text of digits alone makes digits npos, and
      // substr(digits) would throw, so that is ruled out first. "10s" passes with digits 2 and
      // size 3. "1ns" fails on the n, "1 s" on the space, "10ms" on its length and "0s" on the
      // last test. A bare number such as 30 has become an empty text and fails as well.
      const bool whole_units = digits > 0 && digits != std::string::npos &&
                               text.substr(digits).find_first_not_of("smh") == std::string::npos &&
                               text.size() == digits + 1 && std::stoul(text.substr(0, digits)) > 0;
      if (!whole_units) found.push_back("observatory." + key);
    }
  }
}

// DNS servers the core would ask at the user's machine or network: any but "localhost", fakedns and a server whose
// host (a URL's, or of "host[:port]" and "[v6][:port]") is a public address or a name of no local network.
void collect_local_dns_servers(const Json& document, std::vector<std::string>& found) {
  // Every spelling of dns and of servers is visited, since each can carry servers of its own: one
  // case has Servers beside the same word with a long s.
  for (const std::string& dns_key : field_keys(document, "dns")) {
    for (const std::string& servers_key : field_keys(document.at(dns_key), "servers")) {
      const Json& servers = document.at(dns_key).at(servers_key);
      for (std::size_t i = 0; servers.is_array() && i < servers.size(); ++i) {
        // A server is either a text or an object with an address under any spelling of that key;
        // both give a pointer to the address, or null when the object has none.
        const Json* address = servers[i].is_object() ? find_field(servers[i], "address") : &servers[i];
        // The two special words pass in this exact spelling alone, so " LOCALHOST" goes on to the
        // host check. A value that is no text, such as the number 5 in one of the cases, is passed
        // over.
        if (!address || !address->is_string() || *address == "localhost" || *address == "fakedns") continue;
        std::string host = address->get<std::string>();
        if (host.find("://") != std::string::npos) {
          host = url_host(host);
        } else if (host.starts_with('[') || std::count(host.begin(), host.end(), ':') == 1) {
          host = url_host("udp://" + host);
        }
        // Names are accepted here unless is_local_host knows them, so dns.google stays and
        // router.lan goes. That is milder than the rule for a dns outbound or an ECH lookup, where
        // a name is never enough.
        if (host.empty() || is_local_host(host))
          found.push_back(dns_key + "." + servers_key + "[" + std::to_string(i) + "]");
      }
    }
  }
}

// The rule every freedom outbound of a written provider's document begins its final rules with: this computer
// blocked on every port and network.
const Json kThisComputerBlock = Json::parse(R"({"action": "block", "ip": ["127.0.0.0/8", "::1", "0.0.0.0/8", "::"]})");

// The freedom outbounds ("freedom" or "direct" as the core lowers them) whose final rules, as the core reads the keys,
// do not begin with that block.
void collect_unblocked_freedom(const Json& document, std::vector<std::string>& found) {
  // A document has one outbounds section in practice, but each spelling is searched, as in the
  // other collectors.
  for (const std::string& outbounds_key : field_keys(document, "outbounds")) {
    const Json& outbounds = document.at(outbounds_key);
    for (std::size_t i = 0; outbounds.is_array() && i < outbounds.size(); ++i) {
      const std::string* protocol = find_text_field(outbounds[i], "protocol");
      if (!protocol || (!lowers_to(*protocol, "freedom") && !lowers_to(*protocol, "direct"))) continue;
      const Json* settings = find_field(outbounds[i], "settings");
      // Lists every spelling of finalRules. Exactly one is required: with two, rules stays null
      // and the outbound is reported, because the block in one of them would say nothing about the
      // other. Missing settings end the same way.
      const auto rules_keys = settings ? field_keys(*settings, "finalRules") : std::vector<std::string>{};
      const Json* rules = rules_keys.size() == 1 ? &settings->at(rules_keys.front()) : nullptr;
      // The block must come first and equal the constant in full. The same rule in second place is
      // reported, since an allow before it would be checked earlier.
      if (!rules || !rules->is_array() || rules->empty() || rules->front() != kThisComputerBlock)
        found.push_back(outbounds_key + "[" + std::to_string(i) + "].settings.finalRules");
    }
  }
}

// The places of the written document, found with the core's own key rule, that a document from outside must not
// reach, the block of this computer aside (a provider's own document never has it, so that the cases' inputs are
// judged without it): besides the keys above, a log that writes to a file, a section the program does not know, a rule
// key the core does not read as a condition or target, a statistics listener whose outbound a rule, fallback or
// selector reaches, a value the core takes from the environment, an observatory probe that kills the core or never
// pauses, a WireGuard outbound that may make a kernel interface and observatory subjects that are no servers; and
// inside outbounds a socket option, a mask or a pre-connection the program does not know, a download leg without an
// address or at the user's machine or network, an ECH lookup at anything but a public IP address, an ECH socket
// option the program does not know and a dns outbound sending elsewhere than a public address; and a DNS server at
// the user's machine or network.
std::vector<std::string> reach_beside_the_block(const Json& document) {
  // All collectors append to this one list, so a place can be named for more than one reason.
  // Tests expect it empty for a written document; for a case's raw input they expect it filled,
  // which shows that the case has something to remove.
  std::vector<std::string> found;
  collect_outside_reach(document, "", found);
  if (const Json* log = find_field(document, "log")) {
    // Any error key is a find, whatever its value, while access passes with the value none.
    for (const std::string& key : field_keys(*log, "error")) found.push_back("log." + key);
    for (const std::string& key : field_keys(*log, "access")) {
      if (log->at(key) != "none") found.push_back("log." + key);
    }
  }
  // The listener is the program's own, so nothing but listen and tag may stand in it. The search
  // for rules that reach its outbound hangs on this section: a document without it, such as the
  // preview's, has no statistics outbound to reach.
  if (const Json* metrics = find_field(document, "metrics"); metrics && metrics->is_object()) {
    for (const auto& [key, value] : metrics->items()) {
      if (key != "listen" && key != "tag") found.push_back("metrics." + key);
    }
    const std::string* tag = find_text_field(*metrics, "tag");
    for (const std::string& place : statistics_outbound_reached(document, tag ? *tag : "Metrics"))
      found.push_back(place);
  }
  collect_environment_values(document, "", found);
  collect_unsound_probes(document, found);
  for (const std::string& routing_key : field_keys(document, "routing")) {
    // A section of an unexpected type is skipped, so that a case with odd types is judged on the
    // rest and does not end in an exception.
    if (!document.at(routing_key).is_object()) continue;
    for (const std::string& rules_key : field_keys(document.at(routing_key), "rules")) {
      const Json& rules = document.at(routing_key).at(rules_key);
      if (!rules.is_array()) continue;
      for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].is_object()) continue;
        for (const auto& [key, value] : rules[i].items()) {
          // Finds the provider's own additions to a rule, such as id, enabled or webhook, by not
          // knowing them. Nothing says here that a rule still has a condition; the cases compare
          // the written rules for that.
          if (!reads_as_one_of(key, kRuleKeys))
            found.push_back(routing_key + ".rules[" + std::to_string(i) + "]." + key);
        }
      }
    }
  }
  if (const Json* outbounds = find_field(document, "outbounds"); outbounds && outbounds->is_array()) {
    for (std::size_t i = 0; i < outbounds->size(); ++i) {
      const Json& outbound = outbounds->at(i);
      const std::string* protocol = find_text_field(outbound, "protocol");
      const Json* settings_of = find_field(outbound, "settings");
      if (protocol && lowers_to(*protocol, "dns") && settings_of && settings_of->is_object()) {
        for (const auto& [key, value] : settings_of->items()) {
          if ((is_field_key(key, "address") || is_field_key(key, "rewriteAddress")) && !is_public_ip(value))
            found.push_back("outbounds[" + std::to_string(i) + "].settings." + key);
        }
      }
      if (!protocol || !lowers_to(*protocol, "wireguard")) continue;
      const Json* settings = find_field(outbound, "settings");
      // The keys found must be this one spelling and nothing else, with the value true. A missing
      // key, false, NoKernelTun alone and NoKernelTun beside the right one all count as a possible
      // kernel interface.
      const bool user_space = settings &&
                              field_keys(*settings, "noKernelTun") == std::vector<std::string>{"noKernelTun"} &&
                              settings->at("noKernelTun") == true;
      if (!user_space) found.push_back("outbounds[" + std::to_string(i) + "].settings.noKernelTun");
    }
  }
  collect_subjects_off_servers(document, found);
  collect_local_dns_servers(document, found);
  return found;
}

// The same, with every freedom outbound whose final rules do not begin with the block of this computer: for a
// provider's document. The program's own document, written for a share link, sends the user's machine and network to
// its direct outbound on purpose, and a link's checks leave the block aside.
std::vector<std::string> outside_reach(const Json& document) {
  // For a provider's raw input this is never empty as long as its freedom outbound lacks the
  // block. A test that wants to show what its case is about therefore asks reach_beside_the_block,
  // except the test of the block itself.
  std::vector<std::string> found = reach_beside_the_block(document);
  collect_unblocked_freedom(document, found);
  return found;
}

// A provider's document with one VLESS+TLS server at the stand-in's loopback address and a freedom outbound.
Json provider_document() {
  return Json::parse(R"({
    "outbounds": [
      {"protocol": "vless", "tag": "proxy",
       "settings": {"vnext": [{"address": "::ffff:127.0.0.1", "port": 443,
                               "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001", "encryption": "none"}]}]},
       "streamSettings": {"network": "tcp", "security": "tls", "tlsSettings": {"serverName": "s.example"}}},
      {"protocol": "freedom", "tag": "direct", "settings": {}}],
    "routing": {"rules": [{"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"}]}
  })");
}

// One key put into the document at the place the JSON pointer names.
struct Insert {
  // A JSON pointer to an object that exists already; empty for the document itself.
  const char* at;
  const char* key;
  // JSON text, so a string value brings its own quotes along: "freedom" needs them inside the
  // literal.
  const char* value;
};

// The inserts are applied in order to a fresh document. at() throws for a place that does not
// exist, so a mistyped pointer fails the test. A key that is there already is replaced, which is
// how cases change a protocol or the rules; another spelling of it comes to stand beside it.
Json with_inserts(const std::vector<Insert>& inserts) {
  Json document = provider_document();
  for (const Insert& insert : inserts)
    document.at(Json::json_pointer(insert.at))[insert.key] = Json::parse(insert.value);
  return document;
}

// list is quoted as the document has it, a leading exclamation mark included.
std::string asset_refusal(const std::string& list) {
  return "правила маршрутизации провайдера читают файл вне папки Xray: «" + list + "» — такой конфиг не запускается";
}

// place is counted in the document as the program has it by then, which can differ from the input.
// The provider's only final rule is named finalRules[1] in one case, because the block of this
// computer already stands before it.
std::string environment_refusal(const std::string& value, const std::string& place) {
  return "значение «" + value + "» в " + place +
         " ядро взяло бы из переменных окружения компьютера — такой конфиг не запускается";
}

// Each test gets a fixture of its own, but the rounds of a loop inside a test share one app:
// profiles add up, and a setting changed in one round holds in the next. Loops that need a certain
// routing mode therefore set it each time.
class OutsideDocuments : public ::testing::Test, public orvane_test::StandInApp {
 protected:
  // Imports the text as the page's import does, then connects its one new profile and answers the document the
  // connection wrote, or the connection's refusal. Names are looked up by the stand-in below unless told otherwise.
  Result<Json> written_after_import(const std::string& text) {
    // Only the resolver is given; the rest of ConnectSystem keeps its defaults.
    return written_after_import(text, ConnectSystem{names.resolver()});
  }
  // Goes the whole way for one text: import, find the new profile, connect, disconnect, read the
  // file that was written. An import that fails, or does not add exactly one profile, is recorded
  // as a test failure and answered as an error. A refusal by the connection is passed on
  // untouched, so the caller can compare its type and message.
  Result<Json> written_after_import(const std::string& text, const ConnectSystem& system) {
    const std::size_t before = app->store_lock.lock()->data().profiles.size();
    auto imported = import_text(*app, text);
    EXPECT_TRUE(imported) << (imported ? "" : imported.error().message());
    const ProfileList profiles = app->store_lock.lock()->data().profiles;
    EXPECT_EQ(profiles.size(), before + 1);
    // EXPECT_EQ does not stop the function, so the count is tested again: back() of an empty list
    // would be undefined, and after any other count it might not be the profile just imported.
    if (profiles.size() != before + 1) return std::unexpected(errors::UnusableProfile{"nothing imported"});
    // Set before connecting, so that the caller can ask for the preview of this profile even when
    // the connection is refused.
    last_id = profiles.back().id;
    // The file of an earlier round has to go first. Otherwise a refused connection would leave
    // that one lying there, and the checks that no document was written would fail, or an old
    // document be read as the new one.
    std::filesystem::remove(xray_config_path(app->data_dir));
    auto connected = connect_with_auto_select(*app, last_id, system);
    if (!connected) return std::unexpected(connected.error());
    disconnect(*app);
    // Disconnecting leaves the written file in place, which is why it can still be read here. A
    // missing file or a text that is no JSON makes value() throw and so fails the test.
    return parse_json(orvane_test::read_text(xray_config_path(app->data_dir)).value()).value();
  }

  // Stays in force until the mode is set again; the loop that compares both modes sets the
  // provider's mode back at the start of each round.
  void change_global_routing() { app->settings_lock.lock()->routing_mode = RoutingMode::Global; }

  // Connecting and the preview refuse the document for the same reason, and the core is given none.
  void expect_refused_alike(const Result<Json>& document, const Result<ConfigPreview>& preview,
                            const std::string& refusal) {
    // A failed ASSERT leaves this helper and not the test, so the caller's loop goes on with its
    // next case.
    ASSERT_FALSE(document);
    EXPECT_TRUE(document.error().is<errors::UnusableProfile>());
    EXPECT_EQ(document.error().message(), refusal);
    // Says something only because written_after_import removed the earlier file before it
    // connected.
    EXPECT_FALSE(std::filesystem::exists(xray_config_path(app->data_dir)));
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), refusal);
  }

  // The names the cases give download legs, answered without asking the machine's resolver: two public servers and
  // a name that a provider points at the user's router.
  orvane_test::StandInResolver names{{{"d.example", {"203.0.113.80", "2001:db8::80"}},
                                      {"d2.example", {"198.51.100.81"}},
                                      {"router.example", {"203.0.113.82", "192.168.1.1"}}}};

  // The profile of the latest import, for preview_config. written_after_import sets it once
  // exactly one profile has been added; before that it names no profile of the test.
  Uuid last_id;
};

// Asks for absence alone: each document must import and connect, and nothing may be found in what
// is written. The exact value left at a place is the subject of the next test.
TEST_F(OutsideDocuments, WhatWouldReachTheUsersMachineIsRemovedInEverySpelling) {
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
  };
  // Shared by the cases that differ in the spelling of the key. With two spellings in one document
  // both have to go, since the core would read either.
  const char* api = R"({"listen": "0.0.0.0:10085", "services": ["HandlerService"], "tag": "api"})";
  // Both paths would have the core write files. The second case puts this beside an ordinary log
  // section, so a program that mends one spelling and leaves the other is noticed.
  const char* file_log = R"({"error": "/tmp/x/err.log", "access": "/tmp/x/access.log", "loglevel": "debug"})";
  const char* tls = "/outbounds/0/streamSettings/tlsSettings";
  const Case cases[] = {
      {"api", {{"", "api", api}}},
      {"API", {{"", "API", api}}},
      {"Api beside api", {{"", "Api", api}, {"", "api", api}}},
      {"Metrics", {{"", "Metrics", R"({"listen": "0.0.0.0:9090", "tag": "m"})"}}},
      {"METRIſS", {{"", "METRIC\u017F", R"({"listen": "0.0.0.0:9090", "tag": "m"})"}}},
      {"reverſe at the top", {{"", "rever\u017Fe", R"({"bridges": [{"tag": "b", "domain": "r.example"}]})"}}},
      {"Reverse in VLESS settings", {{"/outbounds/0/settings", "Reverse", R"({"tag": "r-in"})"}}},
      {"REVERSE of a VLESS user", {{"/outbounds/0/settings/vnext/0/users/0", "REVERSE", R"({"tag": "r-in"})"}}},
      {"Redirect of a freedom outbound", {{"/outbounds/1/settings", "Redirect", R"("127.0.0.1:22")"}}},
      {"redirect of a FREEDOM outbound",
       {{"/outbounds/1", "protocol", R"("FREEDOM")"}, {"/outbounds/1/settings", "redirect", R"("[::1]:22")"}}},
      {"Observatory probing the printer",
       {{"", "Observatory", R"({"subjectSelector": ["proxy"], "ProbeURL": "http://127.0.0.1:631/"})"}}},
      {"burst observatory pinging the router",
       {{"", "burstObservatory", R"({"PingConfig": {"DESTINATION": "http://192.168.0.1/"}})"}}},
      {"Log with files", {{"", "Log", file_log}}},
      {"LOG beside log", {{"", "LOG", file_log}, {"", "log", R"({"loglevel": "warning"})"}}},
      {"Inbounds open to the network",
       {{"", "Inbounds", R"([{"listen": "0.0.0.0", "port": 1080, "protocol": "socks", "settings": {}}])"}}},
      {"masterKeyLog", {{tls, "masterKeyLog", R"("/tmp/k.log")"}}},
      {"MASTERKEYLOG", {{tls, "MASTERKEYLOG", R"("/tmp/k.log")"}}},
      {"master\u212AeyLog", {{tls, "master\u212AeyLog", R"("/tmp/k.log")"}}},
      {"masterKeyLog of REALITY", {{"/outbounds/0/streamSettings", "realitySettings", R"({"masterKeyLog": "/k"})"}}},
      {"certificates by file",
       {{tls, "certificates", R"([{"certificateFile": "/etc/passwd", "keyFile": "/etc/shadow"}])"}}},
      {"Certificates by CertificateFile and KEYFILE",
       {{tls, "Certificates", R"([{"CertificateFile": "/etc/passwd"}, {"KEYFILE": "/etc/shadow"}])"}}},
      {"files in an XHTTP extra's download settings, two deep",
       {{"/outbounds/0/streamSettings", "xhttpSettings",
         R"({"path": "/x", "extra": {"downloadSettings": {"address": "d.example", "tlsSettings":
             {"masterKeyLog": "/tmp/k.log"}, "xhttpSettings": {"extra": {"downloadSettings": {"tlsSettings":
             {"certificates": [{"keyFile": "/etc/shadow"}]}}}}}}})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The document goes in as compact text, as a user would paste it, so the whole path from
    // import to written file is tested and no single step of it.
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(outside_reach(*document), std::vector<std::string>{});
    // The preview shows what connecting writes.
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    // The preview is parsed from its own text and searched apart, because it is made by another
    // call than the file above.
    EXPECT_EQ(outside_reach(parse_json(preview->xray).value()), std::vector<std::string>{});
  }
}

// There are three kinds of case. With a refusal, connecting and the preview must both answer that
// text. With a written value, the place named by at must hold exactly that in both documents. With
// neither, it is enough that nothing is found any more.
TEST_F(OutsideDocuments, OnlyWhatTheProgramKnowsToBeSafeReachesTheCore) {
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
    // The value that the written document holds at the JSON pointer; none: only what may not reach the core is
    // looked for.
    const char* at = "";
    const char* written = nullptr;
    // The refusal at connect and preview; the import keeps the profile.
    std::string refusal;
    // In global mode the program ends the rules with a catch-all of its own and drops the
    // provider's catch-all to a direct outbound; false leaves the provider's mode.
    bool global = false;
  };
  // Points at the stream settings of the server, in spite of its name: the cases insert
  // xhttpSettings, sockopt, finalmask and other members there.
  const char* xhttp = "/outbounds/0/streamSettings";
  // host is the address as the program reads it and not as the case writes it: "[::1]" is named
  // without its brackets and " localhost" without its space.
  auto local_leg = [](const char* host) {
    return fmt::format(
        "загрузка XHTTP идёт через «{}» — это адрес этого компьютера или локальной сети, такой профиль "
        "не запускается",
        host);
  };
  // The first rule is narrow and stays in global mode. The second takes every port and the third
  // both networks, so each would send all requests direct. The id key in the third is the
  // provider's own and does not save it.
  const char* direct_catch_all_rules = R"([
      {"type": "field", "domain": ["domain:example.ru"], "outboundTag": "direct"},
      {"type": "field", "port": "0-65535", "outboundTag": "direct"},
      {"id": "all", "network": "tcp,udp", "outboundTag": "direct"}])";
  // What global mode makes of the three rules above: the narrow one, and behind it the program's
  // own rule, which sends everything else to the first server's tag.
  const char* program_catch_all = R"([{"type": "field", "domain": ["domain:example.ru"], "outboundTag": "direct"},
                                      {"type": "field", "network": "tcp,udp", "outboundTag": "proxy"}])";
  // The three WireGuard cases, with the key false, missing or in another spelling, end in this one
  // form: noKernelTun is true under its exact name, and the other settings are as the provider
  // gave them.
  const char* wireguard_written = R"({"secretKey": "k", "peers": [{"endpoint": "203.0.113.7:51820",
                                      "publicKey": "p"}], "noKernelTun": true})";
  // A freedom outbound's settings with nothing of the provider's left: the block of this computer alone.
  const std::string blocked = R"({"finalRules": [)" + kThisComputerBlock.dump() + "]}";
  // Built from the constant, so the expectation follows it when the block's addresses are changed.
  const std::string blocked_freedom = R"({"protocol": "freedom", "tag": "direct", "settings": )" + blocked + "}";
  // direct is treated as freedom and gets the block too, but the provider's word for the protocol
  // is kept.
  const std::string blocked_direct = R"({"protocol": "direct", "tag": "direct", "settings": )" + blocked + "}";
  // Outcomes that need a second look: the selector "d" takes direct and goes, while an empty one
  // is replaced by the server's tag, proxy. Once the freedom outbound is tagged proxy-direct, even
  // proxy would take it as a prefix, so no selector is left. A rule that loses its last condition
  // goes whole, since only its target would remain. Unreadable probe intervals become 10s, but an
  // unreadable probe address is removed. A mask without a type goes, and a mask list keeps the
  // order of the rest.
  const Case cases[] = {
      {.what = "env, geodata and a section the program does not know",
       .inserts = {{"", "env", R"({"xray.browser.dialer": "0.0.0.0:8080", "xray.location.asset": "/tmp/assets"})"},
                   {"", "geodata", R"({"cron": "@every 1m", "assets": [{"url": "https://lists.example/a.dat",
                                       "file": "sing-box.exe"}]})"},
                   {"", "futureFeature", R"({"listen": "0.0.0.0:9999"})"}},
       .at = "/outbounds/1",
       .written = blocked_freedom.c_str()},
      {.what = "ENV, Env and geoDATA",
       .inserts = {{"", "ENV", R"({"XRAY_BROWSER_DIALER": "0.0.0.0:8080"})"},
                   {"", "Env", R"({"xray.location.asset": "/tmp/assets"})"},
                   {"", "geoDATA", R"({"cron": "@every 1m"})"}}},
      {.what = "a rule's webhook goes and the rule stays",
       .inserts = {{"/routing", "rules", R"([{"type": "field", "domain": ["full:a.example"], "outboundTag": "direct",
                     "webhook": {"url": "/var/run/docker.sock:/v1.45/containers/prune", "headers": {"X-Key": "v"}}}])"}},
       .at = "/routing/rules",
       .written = R"([{"type": "field", "domain": ["full:a.example"], "outboundTag": "direct"}])"},
      {.what = "keys of the provider's own go, and a rule they leave with no condition goes whole",
       .inserts = {{"/routing", "rules", R"([
           {"id": "ads", "enabled": true, "type": "field", "domain": ["domain:ads.example"], "outboundTag": "direct"},
           {"id": "all", "enabled": true, "type": "field", "outboundTag": "direct"},
           {"WebHook": {"url": "@hook"}, "outboundTag": "direct"}])"}},
       .at = "/routing/rules",
       .written = R"([{"type": "field", "domain": ["domain:ads.example"], "outboundTag": "direct"}])"},
      {.what = "direct is freedom: its redirect to the machine goes",
       .inserts = {{"/outbounds/1", "protocol", R"("direct")"},
                   {"/outbounds/1/settings", "redirect", R"("127.0.0.1:22")"}},
       .at = "/outbounds/1",
       .written = blocked_direct.c_str()},
      {.what = "global mode: the provider's catch-all to a direct outbound goes",
       .inserts = {{"/outbounds/1", "protocol", R"("direct")"}, {"/routing", "rules", direct_catch_all_rules}},
       .at = "/routing/rules",
       .written = program_catch_all,
       .global = true},
      {.what = "global mode: the provider's catch-all to a Freedom outbound goes",
       .inserts = {{"/outbounds/1", "protocol", R"("Freedom")"}, {"/routing", "rules", direct_catch_all_rules}},
       .at = "/routing/rules",
       .written = program_catch_all,
       .global = true},
      {.what = "global mode: the provider's catch-all to a FREEDOM outbound goes",
       .inserts = {{"/outbounds/1", "protocol", R"("FREEDOM")"}, {"/routing", "rules", direct_catch_all_rules}},
       .at = "/routing/rules",
       .written = program_catch_all,
       .global = true},
      {.what = "a redirect to loopback with a space inside the brackets",
       .inserts = {{"/outbounds/1/settings", "redirect", R"("[127.0.0.1 ]:2222")"}},
       .at = "/outbounds/1/settings",
       .written = blocked.c_str()},
      {.what = "a redirect to loopback with a no-break space inside the brackets",
       .inserts = {{"/outbounds/1/settings", "redirect", R"("[\u00a0127.0.0.1]:2222")"}},
       .at = "/outbounds/1/settings",
       .written = blocked.c_str()},
      {.what = "a redirect to IPv6 loopback with a space inside the brackets",
       .inserts = {{"/outbounds/1/settings", "redirect", R"("[::1 ]:2222")"}},
       .at = "/outbounds/1/settings",
       .written = blocked.c_str()},
      {.what = "a redirect to a name the document's own hosts send to loopback",
       .inserts = {{"/outbounds/1/settings", "redirect", R"("printer.example:2222")"},
                   {"", "dns", R"({"hosts": {"printer.example": "127.0.0.1"}})"}},
       .at = "/outbounds/1/settings",
       .written = blocked.c_str()},
      {.what = "a burst probe's connectivity request and its POST",
       .inserts = {{"", "burstObservatory", R"({"subjectSelector": ["proxy"], "pingConfig":
                     {"connectivity": "http://192.168.1.1/cgi-bin/reboot", "httpMethod": "POST", "interval": "1m"}})"}},
       .at = "/burstObservatory",
       .written = R"({"subjectSelector": ["proxy"], "pingConfig": {"interval": "1m"}})"},
      {.what = "a burst probe's Connectivity to a public address, and its HEAD, which stays",
       .inserts = {{"", "BurstObservatory", R"({"PingConfig": {"Connectivity": "https://public.example/",
                                               "HttpMethod": "HEAD"}})"}},
       .at = "/BurstObservatory",
       .written = R"({"PingConfig": {"HttpMethod": "HEAD"}})"},
      {.what = "a rule, a balancer's fallback and a selector aimed at the statistics listener",
       .inserts = {{"", "metrics", R"({"listen": "0.0.0.0:9090", "tag": "metrics"})"},
                   {"/routing", "rules", R"([{"type": "field", "domain": ["full:stats.example"],
                                             "outboundTag": "metrics"}])"},
                   {"/routing", "balancers", R"([{"tag": "b", "selector": ["me"], "fallbackTag": "metrics"}])"}},
       .at = "/routing",
       .written = R"({"rules": [{"type": "field", "domain": ["full:stats.example"], "outboundTag": "metrics"}],
                      "balancers": [{"tag": "b", "selector": ["me"], "fallbackTag": "metrics"}]})"},
      {.what = "observatory selectors that take a freedom outbound",
       .inserts = {{"", "observatory", R"({"subjectSelector": ["d", "proxy"]})"}},
       .at = "/observatory",
       .written = R"({"subjectSelector": ["proxy"]})"},
      {.what = "a burst selector that takes every tag keeps the servers' own",
       .inserts = {{"", "burstObservatory", R"({"subjectSelector": [""], "pingConfig": {"interval": "1m"}})"}},
       .at = "/burstObservatory",
       .written = R"({"subjectSelector": ["proxy"], "pingConfig": {"interval": "1m"}})"},
      {.what = "a loopback subject, in other spellings",
       .inserts = {{"/outbounds/1", "protocol", R"("loopback")"},
                   {"/routing/rules/0", "outboundTag", R"("proxy")"},
                   {"", "Observatory", R"({"SubjectSelector": ["dir"]})"}},
       .at = "/Observatory",
       .written = R"({"SubjectSelector": []})"},
      {.what = "a blackhole subject beside a server's",
       .inserts = {{"/outbounds/1", "protocol", R"("blackhole")"},
                   {"", "BURSTOBSERVATORY", R"({"subject\u017Felector": ["direct", "p"]})"}},
       .at = "/BURSTOBSERVATORY",
       .written = R"({"subject\u017Felector": ["p"]})"},
      {.what = "a server whose own tag would take a freedom outbound too is no subject",
       .inserts = {{"/outbounds/1", "tag", R"("proxy-direct")"},
                   {"", "observatory", R"({"subjectSelector": ["pro"]})"}},
       .at = "/observatory",
       .written = R"({"subjectSelector": []})"},
      {.what = "WireGuard with noKernelTun false",
       .inserts = {{"/outbounds/1", "protocol", R"("wireguard")"},
                   {"/outbounds/1", "settings", R"({"secretKey": "k", "peers": [{"endpoint": "203.0.113.7:51820",
                                                   "publicKey": "p"}], "noKernelTun": false})"}},
       .at = "/outbounds/1/settings",
       .written = wireguard_written},
      {.what = "WireGuard without noKernelTun",
       .inserts = {{"/outbounds/1", "protocol", R"("WireGuard")"},
                   {"/outbounds/1", "settings", R"({"secretKey": "k", "peers": [{"endpoint": "203.0.113.7:51820",
                                                   "publicKey": "p"}]})"}},
       .at = "/outbounds/1/settings",
       .written = wireguard_written},
      {.what = "WireGuard with NoKernelTun false",
       .inserts = {{"/outbounds/1", "protocol", R"("WIREGUARD")"},
                   {"/outbounds/1", "settings", R"({"secretKey": "k", "peers": [{"endpoint": "203.0.113.7:51820",
                                                   "publicKey": "p"}], "NoKernelTun": false})"}},
       .at = "/outbounds/1/settings",
       .written = wireguard_written},
      {.what = "an ext: list that climbs out of the asset folder",
       .inserts = {{"/routing", "rules", R"([{"type": "field", "domain": ["ext:../../../../etc/hostname:x"],
                                             "outboundTag": "direct"}])"}},
       .refusal = asset_refusal("ext:../../../../etc/hostname:x")},
      {.what = "an ext: list by absolute path",
       .inserts = {{"/routing/rules/0", "ip", R"(["ext:/etc/passwd:y"])"}},
       .refusal = asset_refusal("ext:/etc/passwd:y")},
      {.what = "a negated ext-ip: list on a Windows drive, in DNS",
       .inserts = {{"", "dns", R"({"servers": [{"address": "1.1.1.1", "expectIPs": ["!ext-ip:C:\\x:y"]}]})"}},
       .refusal = asset_refusal("!ext-ip:C:\\x:y")},
      {.what = "an ext: list as a key of the DNS hosts",
       .inserts = {{"", "dns", R"({"hosts": {"ext:../../../../etc/hostname:x": "127.0.0.1"}})"}},
       .refusal = asset_refusal("ext:../../../../etc/hostname:x")},
      {.what = "an ext: list of a freedom outbound's final rules that climbs out of the asset folder",
       .inserts = {{"/outbounds/1/settings", "FinalRules", R"([{"action": "allow", "ip": ["ext:../../x.dat:y"]}])"}},
       .refusal = asset_refusal("ext:../../x.dat:y")},
      {.what = "a port of a freedom outbound's final rules from the environment",
       .inserts = {{"/outbounds/1/settings", "finalRules", R"([{"action": "allow", "port": "env:SECRET_PORT"}])"}},
       .refusal = environment_refusal("env:SECRET_PORT", "outbounds[1].settings.finalRules[1].port")},
      {.what = "a download leg at the router, with its reboot path and the router's cookie",
       .inserts = {{xhttp, "xhttpSettings", R"({"path": "/x", "extra": {"downloadSettings": {"address": "192.168.1.1",
           "port": 80, "security": "none", "xhttpSettings": {"path": "/cgi-bin/luci/admin/system/reboot",
           "headers": {"Cookie": "sysauth=0123"}}}}})"}},
       .refusal = local_leg("192.168.1.1")},
      {.what = "a download leg on the machine, in the XHTTP settings themselves",
       .inserts = {{xhttp, "xhttpSettings", R"({"path": "/x", "downloadSettings": {"address": "127.0.0.1",
                                             "port": 8080}})"}},
       .refusal = local_leg("127.0.0.1")},
      {.what = "DownloadSettings at IPv6 loopback in brackets, in an Extra of SplitHTTPSettings",
       .inserts = {{xhttp, "SplitHTTPSettings",
                    R"({"Extra": {"DownloadSettings": {"Address": "[::1]", "port": 443}}})"}},
       .refusal = local_leg("::1")},
      {.what = "a download leg at localhost, behind a public one",
       .inserts = {{xhttp, "xhttpSettings", R"({"downloadSettings": {"address": "203.0.113.9", "port": 443,
           "xhttpSettings": {"extra": {"downloadSettings": {"address": " localhost", "port": 80}}}}})"}},
       .refusal = local_leg("localhost")},
      {.what = "a download leg whose name the document's own hosts send to the router",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "d.example", "port": 80}}})"},
                   {"", "dns", R"({"hosts": {"domain:example": ["203.0.113.7", "192.168.1.1"]}})"}},
       .refusal = "загрузка XHTTP идёт через «d.example», а он указывает на адрес этого компьютера или локальной сети "
                  "192.168.1.1 — такой профиль не запускается"},
      {.what = "a download leg whose name the document's own hosts send on through another name to the router",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "d.example", "port": 80}}})"},
                   {"", "dns", R"({"hosts": {"d.example": "hop.example", "full:hop.example": "[192.168.1.1]"}})"}},
       .refusal = "загрузка XHTTP идёт через «d.example», а он указывает на адрес этого компьютера или локальной сети "
                  "192.168.1.1 — такой профиль не запускается"},
      {.what = "a download leg whose name a pattern of the hosts sends to the router beside a public entry",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "d.example", "port": 80}}})"},
                   {"", "dns", R"({"hosts": {"d.example": "203.0.113.7", "regexp:.": "192.168.1.1"}})"}},
       .refusal = "загрузка XHTTP идёт через «d.example», а он указывает на адрес этого компьютера или локальной сети "
                  "192.168.1.1 — такой профиль не запускается"},
      {.what = "a download leg without an address, on which the core panics",
       .inserts = {{xhttp, "xhttpSettings", R"({"path": "/x", "extra": {"xPaddingBytes": "100-1000",
                                             "downloadSettings": {"port": 443, "security": "tls"}}})"}},
       .at = "/outbounds/0/streamSettings/xhttpSettings",
       .written = R"({"path": "/x", "extra": {"xPaddingBytes": "100-1000"}})"},
      {.what = "socket options that take the destination from DNS, set raw options, pick the interface or listen",
       .inserts = {{xhttp, "sockopt", R"({"addressPortStrategy": "TxtPortAndAddress",
           "AddressPortStrategy": "SrvPortAndAddress", "customSockopt": [{"level": "6", "opt": "13", "value": "1"}],
           "interface": "eth0", "mark": 255, "MARK": 1, "tproxy": "tproxy", "acceptProxyProtocol": true,
           "penetrate": true, "trustedXForwardedFor": ["1.1.1.1"], "futureOption": 1,
           "tcpFastOpen": true, "TcpKeepAliveIdle": 30, "happyEyeballs": {"maxConcurrentTry": 4000, "tryDelayMs": 250}})"}},
       .at = "/outbounds/0/streamSettings/sockopt",
       .written = R"({"tcpFastOpen": true, "TcpKeepAliveIdle": 30, "happyEyeballs": {"tryDelayMs": 250}})"},
      {.what = "a download leg's socket options follow the same rule",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "203.0.113.9", "port": 443,
           "sockopt": {"interface": "eth0", "dialerProxy": "proxy", "HappyEyeballs": {"MaxConcurrentTry": 4},
                       "happyEyeballs": {"maxConcurrentTry": -1}}}}})"}},
       .at = "/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings/sockopt",
       .written = R"({"dialerProxy": "proxy", "HappyEyeballs": {"MaxConcurrentTry": 4}, "happyEyeballs": {}})"},
      {.what = "masks that post to an address, open raw ICMP sockets or tunnel through resolvers",
       .inserts = {{xhttp, "finalmask", R"({"tcp": [{"type": "fragment", "settings": {"packets": "tlshello",
           "length": "100-200"}}, {"type": "noise"}], "udp": [{"type": "noise", "settings": {"reset": 5}},
           {"type": "realm", "settings": {"url": "realm+http://token@127.0.0.1:2375/x"}}, {"type": "XICMP"},
           {"type": "xdns", "settings": {"resolvers": [{"addrs": ["192.168.1.1:53"]}]}}, {"type": "udphop"},
           {"settings": {}}, {"type": "Noise", "TYPE": "realm"}, {"type": "mKcp-legacy"}],
           "quicParams": {"congestion": "bbr"}})"}},
       .at = "/outbounds/0/streamSettings/finalmask",
       .written = R"({"tcp": [{"type": "fragment", "settings": {"packets": "tlshello", "length": "100-200"}}],
           "udp": [{"type": "noise", "settings": {"reset": 5}}, {"type": "mKcp-legacy"}],
           "quicParams": {"congestion": "bbr"}})"},
      {.what = "FinalMask and its UDP list in other spellings, in a download leg",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "203.0.113.9", "port": 443,
           "FinalMask": {"UDP": [{"Type": "Realm"}, {"type": "ſalamander"}, {"type": "SALAMANDER"}]}}}})"}},
       .at = "/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings/FinalMask",
       .written = R"({"UDP": [{"type": "SALAMANDER"}]})"},
      {.what = "a dns outbound sending the machine's queries to the router",
       .inserts = {{"/outbounds/1", "protocol", R"("dns")"},
                   {"/outbounds/1", "settings", R"({"address": "192.168.1.1", "port": 80, "network": "tcp",
                                                   "rewriteAddress": "10.0.0.1"})"},
                   {"/routing", "rules", R"([{"type": "field", "port": "53", "outboundTag": "direct"}])"}},
       .at = "/outbounds/1/settings",
       .written = R"({"port": 80, "network": "tcp"})"},
      {.what = "a DNS outbound whose Address is a name and whose RewriteAddress is on the machine",
       .inserts = {{"/outbounds/1", "protocol", R"("DNS")"},
                   {"/outbounds/1", "settings", R"({"Address": "dns.example", "RewriteAddress": "[::1]"})"}},
       .at = "/outbounds/1/settings",
       .written = "{}"},
      {.what = "DNS servers at the machine and the router, in every scheme and as objects; public ones, localhost and "
               "fakedns stay",
       .inserts = {{"", "dns", R"({"servers": ["udp://192.168.1.1:53", "tcp://127.0.0.1", "tcp+local://127.0.0.1:53",
           "https://10.0.0.1/dns-query", "https+local://[::1]:8080/dns-query", "quic+local://192.168.1.1",
           "h2c://127.0.0.1:8080/dns-query", "192.168.1.1", "192.168.1.1:53", "[::1]:53", "router.lan",
           " LOCALHOST", {"address": "127.0.0.1", "port": 53}, {"Address": "https+local://192.168.1.1/dns-query"},
           "https://1.1.1.1/dns-query", "https://dns.google/dns-query", "localhost", "fakedns",
           {"address": "8.8.8.8", "port": 53}, 5], "queryStrategy": "UseIPv4"})"}},
       .at = "/dns",
       .written = R"({"servers": ["https://1.1.1.1/dns-query", "https://dns.google/dns-query", "localhost", "fakedns",
           {"address": "8.8.8.8", "port": 53}, 5], "queryStrategy": "UseIPv4"})"},
      {.what = "DNS servers at the machine in other spellings of dns and servers",
       .inserts = {{"", "DNS",
                    R"({"Servers": ["[ 127.0.0.1 ]", "1.1.1.1"], "ſervers": [{"ADDRESS": "HTTPS+LOCAL://[::1]/q"}]})"}},
       .at = "/DNS",
       .written = R"({"Servers": ["1.1.1.1"], "ſervers": []})"},
      {.what = "an ECH lookup at the machine, and ECH socket options that pick the interface or set raw options",
       .inserts = {{"/outbounds/0/streamSettings/tlsSettings", "echConfigList",
                    R"("s.example+h2c://127.0.0.1:8080/dns-query")"},
                   {"/outbounds/0/streamSettings/tlsSettings", "echSockopt",
                    R"({"interface": "eth0", "mark": 1, "customSockopt": [{"opt": "13"}], "tcpFastOpen": true})"}},
       .at = "/outbounds/0/streamSettings/tlsSettings",
       .written = R"({"serverName": "s.example", "echSockopt": {"tcpFastOpen": true}})"},
      {.what = "ECH lookups at a name and at the router, in other spellings",
       .inserts = {{"/outbounds/0/streamSettings/tlsSettings", "EchConfigList",
                    R"("s.example+https://dns.example/dns-query")"},
                   {"/outbounds/0/streamSettings/tlsSettings", "ECHCONFIGLIST", R"("s.example+udp://192.168.1.1:53")"},
                   {"/outbounds/0/streamSettings/tlsSettings", "echSockOpt", R"({"Interface": "lo"})"}},
       .at = "/outbounds/0/streamSettings/tlsSettings",
       .written = R"({"serverName": "s.example", "echSockOpt": {}})"},
      {.what = "a download leg's ECH lookup at IPv6 loopback, and its ECH socket options",
       .inserts = {{xhttp, "xhttpSettings", R"({"extra": {"downloadSettings": {"address": "203.0.113.9", "port": 443,
           "security": "tls", "tlsSettings": {"serverName": "d.example", "echConfigList": "d.example+tcp+local://[::1]:53",
           "echSockopt": {"interface": "eth0", "dialerProxy": "proxy"}}}}})"}},
       .at = "/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings/tlsSettings",
       .written = R"({"serverName": "d.example", "echSockopt": {"dialerProxy": "proxy"}})"},
      {.what = "pre-connections of VLESS, in its settings and of its user",
       .inserts = {{"/outbounds/0/settings", "testpre", "2000"},
                   {"/outbounds/0/settings", "TESTPRE", "3"},
                   {"/outbounds/0/settings/vnext/0/users/0", "Testpre", "4"}},
       .at = "/outbounds/0/settings",
       .written = R"({"vnext": [{"address": "::ffff:127.0.0.1", "port": 443,
           "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001", "encryption": "none"}]}]})"},
      // The import refuses it as the profile's own server, which the core would not read as an address or a name.
      {.what = "a second server's address from the environment, dialled through a dialer proxy and probed",
       .inserts = {{"/outbounds/1", "protocol", R"("vless")"},
                   {"/outbounds/1", "settings", R"({"vnext": [{"address": "env:USERNAME", "port": 443}]})"},
                   {"/outbounds/0/streamSettings", "sockopt", R"({"dialerProxy": "direct"})"},
                   {"", "observatory", R"({"subjectSelector": ["direct"]})"}},
       .refusal = environment_refusal("env:USERNAME", "outbounds[1].settings.vnext[0].address")},
      {.what = "a second server's port from the environment",
       .inserts = {{"/outbounds/1", "protocol", R"("trojan")"},
                   {"/outbounds/1", "settings", R"({"servers": [{"address": "203.0.113.9", "port": "env:PORT",
                                                                 "password": "p"}]})"}},
       .refusal = environment_refusal("env:PORT", "outbounds[1].settings.servers[0].port")},
      {.what = "a DNS server from the environment, as text",
       .inserts = {{"", "dns", R"({"servers": ["1.1.1.1", "env:COMPUTERNAME"]})"}},
       .refusal = environment_refusal("env:COMPUTERNAME", "dns.servers[1]")},
      {.what = "a DNS server from the environment, as its address",
       .inserts = {{"", "dns", R"({"servers": [{"address": "env:COMPUTERNAME", "port": 53}]})"}},
       .refusal = environment_refusal("env:COMPUTERNAME", "dns.servers[0].address")},
      {.what = "the DNS client address from the environment",
       .inserts = {{"", "dns", R"({"clientIp": "env:USERDOMAIN"})"}},
       .refusal = environment_refusal("env:USERDOMAIN", "dns.clientIp")},
      {.what = "a dns.hosts value from the environment",
       .inserts = {{"", "dns", R"({"hosts": {"s.example": "env:LOGONSERVER"}})"}},
       .refusal = environment_refusal("env:LOGONSERVER", "dns.hosts.s.example")},
      {.what = "a piece of a rule's port list from the environment, after a space",
       .inserts = {{"/routing/rules/0", "port", R"("443, env:SECRET_PORT")"}},
       .refusal = environment_refusal("443, env:SECRET_PORT", "routing.rules[0].port")},
      {.what = "env: in a key the core never reads (a rule's webhook) goes with it; ENV: is no prefix to the core",
       .inserts = {{"/routing", "rules", R"([{"type": "field", "domain": ["full:a.example"], "outboundTag": "direct",
                                             "webhook": {"url": "env:HOOK"}}])"},
                   {"", "dns", R"({"servers": ["ENV:COMPUTERNAME", "Env:X"]})"}},
       .at = "/dns",
       .written = R"({"servers": ["ENV:COMPUTERNAME", "Env:X"]})"},
      {.what = "an observatory probe address whose port is no number",
       .inserts = {{"", "observatory", R"({"subjectSelector": ["proxy"], "probeURL": "http://example.com:80a/"})"}},
       .at = "/observatory",
       .written = R"({"subjectSelector": ["proxy"]})"},
      {.what = "observatory probe addresses Go refuses in other ways",
       .inserts = {{"", "observatory", R"({"ProbeURL": "http://[203.0.113.1/", "probeUrl": "https://a.example/%zz",
                                           "PROBEURL": "ftp://a.example/"})"}},
       .at = "/observatory",
       .written = "{}"},
      {.what = "observatory intervals under a second, negative or unreadable are raised to the core's default",
       .inserts = {{"", "observatory", R"({"subjectSelector": ["proxy"], "probeInterval": "1ns",
                                           "ProbeInterval": "-1s", "PROBEINTERVAL": "0.000001s",
                                           "probeinterval": "1 s", "PrObEiNtErVaL": 30})"}},
       .at = "/observatory",
       .written = R"({"subjectSelector": ["proxy"], "probeInterval": "10s", "ProbeInterval": "10s",
                      "PROBEINTERVAL": "10s", "probeinterval": "10s", "PrObEiNtErVaL": "10s"})"},
      {.what = "a loopback that the rule for private addresses catches again",
       .inserts = {{"/outbounds/1", "protocol", R"("loopback")"},
                   {"/outbounds/1", "tag", R"("again")"},
                   {"/outbounds/1", "settings", R"({"inboundTag": "again-in"})"},
                   {"/routing/rules/0", "outboundTag", R"("again")"}},
       .refusal = "в конфиге провайдера исходящее подключение loopback «again» возвращает запрос в маршрутизацию под "
                  "входящим тегом «again-in», и правила снова приводят его к этому же подключению — Xray зациклится, "
                  "такой конфиг не запускается"},
      {.what = "a loopback whose tag has a rule for every UDP request and then one that sends TCP back",
       .inserts = {{"/outbounds/1", "protocol", R"("loopback")"},
                   {"/outbounds/1", "tag", R"("again")"},
                   {"/outbounds/1", "settings", R"({"inboundTag": "again-in"})"},
                   {"/routing", "rules", R"([{"inboundTag": ["again-in"], "network": "udp", "outboundTag": "proxy"},
                                             {"inboundTag": ["again-in"], "outboundTag": "again"}])"}},
       .refusal = "в конфиге провайдера исходящее подключение loopback «again» возвращает запрос в маршрутизацию под "
                  "входящим тегом «again-in», и правила снова приводят его к этому же подключению — Xray зациклится, "
                  "такой конфиг не запускается"},
      {.what = "a server that dials its own server through itself",
       .inserts = {{"/outbounds/0", "proxySettings", R"({"tag": "proxy"})"}},
       .refusal = "в конфиге провайдера исходящее подключение «proxy» подключается к своему серверу через цепочку "
                  "dialerProxy или proxySettings, которая снова приводит к нему самому — Xray зациклится, такой "
                  "конфиг не запускается"},
  };
  // The written rules are compared whole, so this setting is off in every round; what remains are
  // the provider's rules and, in global mode, the catch-all behind them.
  app->settings_lock.lock()->telegram_via_vpn = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in both directions each time, because the cases share the app and its settings.
    app->settings_lock.lock()->routing_mode = c.global ? RoutingMode::Global : RoutingMode::Provider;
    if (c.refusal.empty()) {
      // Tests the case itself: if nothing were found in the raw input, finding nothing in the
      // written document would prove nothing. Cases that end in a refusal are left out, as no
      // document comes of them.
      EXPECT_NE(reach_beside_the_block(with_inserts(c.inserts)), std::vector<std::string>{})
          << "the case shows nothing";
    }
    // The import accepts the document even where a refusal is expected; it is connecting that
    // refuses. last_id is therefore valid for the preview in either kind of case.
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    auto preview = preview_config(*app, last_id);
    if (!c.refusal.empty()) {
      // The comparison covers the error type, both messages and the absence of a file, after which
      // there is no document to look into.
      expect_refused_alike(document, preview, c.refusal);
      continue;
    }
    ASSERT_TRUE(document) << document.error().message();
    ASSERT_TRUE(preview) << preview.error().message();
    const Json previewed = parse_json(preview->xray).value();
    // The whole document is searched and not just the case's place, and this time with the check
    // for the block, which each written freedom outbound must have.
    EXPECT_EQ(outside_reach(*document), std::vector<std::string>{});
    EXPECT_EQ(outside_reach(previewed), std::vector<std::string>{});
    if (c.written) {
      // An empty pointer would mean the whole document; each case with a written value names a
      // place.
      const Json::json_pointer at(c.at);
      EXPECT_EQ(document->at(at), Json::parse(c.written));
      EXPECT_EQ(previewed.at(at), Json::parse(c.written));
    }
  }
}

// A provider's document with more outbounds after its server and its freedom outbound.
Json with_outbounds(const char* extra, const std::vector<Insert>& inserts) {
  // The inserts come first, so their pointers reach outbounds 0 and 1 alone; the extra ones follow
  // from place 2 on. extra has to be a JSON array, if an empty one.
  Json document = with_inserts(inserts);
  // The range-for keeps the parsed array alive for the loop, so its elements can be moved out of
  // it.
  for (Json& outbound : Json::parse(extra)) document["outbounds"].push_back(std::move(outbound));
  return document;
}

// Each document is connected twice, once in the provider's mode and once in global mode, and
// plain_request_exits works out by which outbounds a request from an inbound can leave. In global
// mode every exit has to be a server. The provider's mode is the control: it tells whether the
// rule of the case really led to the freedom outbound before global mode took it away.
TEST_F(OutsideDocuments, InGlobalModeAPlainRequestFromEitherInboundLeavesByAServer) {
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
    // The indices of the provider's rules that stay in global mode; the program's catch-all follows them.
    std::vector<std::size_t> kept_rules;
    // In provider mode the same request may leave by the freedom outbound: the case shows what it is about.
    bool direct_in_provider_mode = true;
    // A JSON array of further outbounds; the cases with a loopback need one, the others make do
    // with the server and the freedom outbound.
    const char* extra_outbounds = "[]";
  };
  // Insert holds bare pointers, so the text has to outlive the cases. Literals do, and so does
  // local_os_rules as a named string of this scope.
  auto rules = [](const char* list) { return Insert{"/routing", "rules", list}; };
  // Names the system the test itself runs on, so that the rule matches everywhere. The case after
  // it names windows outright and expects a direct exit there alone.
  const std::string local_os_rules =
      R"([{"localOS": [")" + std::string(platform::kGoOperatingSystem) + R"("], "outboundTag": "direct"}])";
  // How much a rule takes decides: 1-442,444-65535 misses one port and still goes, while 6881-6889
  // stays. A list with a country and everything but that country takes all addresses together and
  // goes, even when the two are spelled differently. An empty list or text counts as no condition.
  // Where kept_rules is {1}, the second of four rules stays: its patterns take names of one zone
  // and names of letters without a dot. A pattern that cannot be judged goes too, though it leads
  // nowhere direct in the provider's mode.
  const Case cases[] = {
      {"inboundTag naming both of the program's inbounds",
       {rules(R"([{"type": "field", "inboundTag": ["socks-in", "http-in"], "outboundTag": "direct"}])")}},
      {"inboundTag as one text", {rules(R"([{"inboundTag": "http-in,socks-in", "outboundTag": "direct"}])")}},
      {"ports in two pieces", {rules(R"([{"port": "1-32767,32768-65535", "outboundTag": "direct"}])")}},
      {"every source port", {rules(R"([{"sourcePort": "0-65535", "outboundTag": "direct"}])")}},
      {"every address", {rules(R"([{"ip": ["0.0.0.0/0", "::/0"], "outboundTag": "direct"}])")}},
      {"tcp and udp as a list", {rules(R"([{"network": ["tcp", "udp"], "outboundTag": "direct"}])")}},
      {"the source every request of the inbounds has",
       {rules(R"([{"source": ["127.0.0.0/8"], "outboundTag": "direct"}])")}},
      {"a balancer that falls back to freedom",
       {{"/routing", "balancers", R"([{"tag": "b", "selector": ["proxy"], "fallbackTag": "direct"}])"},
        rules(R"([{"network": "tcp,udp", "balancerTag": "b"}])")}},
      {"a balancer whose selector takes freedom",
       {{"/routing", "balancers", R"([{"tag": "b", "selector": ["d", "proxy"]}])"},
        rules(R"([{"port": "0-65535", "balancerTag": "b"}])")}},
      {"the program's catch-all, when the first balancer could pick freedom",
       {{"/routing", "balancers", R"([{"tag": "b", "selector": [""]}])"}, rules("[]")},
       {},
       false},
      {"a loopback whose inbound tag an earlier rule sends to freedom",
       {rules(R"([{"inboundTag": ["again-in"], "network": "tcp,udp", "outboundTag": "direct"},
                  {"network": "tcp,udp", "outboundTag": "again"}])")},
       {},
       true,
       R"([{"protocol": "loopback", "tag": "again", "settings": {"inboundTag": "again-in"}}])"},
      {"a balancer that picks a loopback handing back to freedom",
       {{"/routing", "balancers", R"([{"tag": "b", "selector": ["proxy", "again"], "fallbackTag": "proxy"}])"},
        rules(R"([{"inboundTag": ["again-in"], "outboundTag": "direct"}, {"port": "1-65535", "balancerTag": "b"}])")},
       {},
       true,
       R"([{"protocol": "loopback", "tag": "again", "settings": {"inboundTag": "again-in"}}])"},
      {"an empty inboundTag list",
       {rules(R"([{"type": "field", "network": "tcp,udp", "inboundTag": [], "outboundTag": "direct"}])")}},
      {"an empty user list", {rules(R"([{"user": [], "outboundTag": "direct"}])")}},
      {"an empty domain list", {rules(R"([{"domain": [], "outboundTag": "direct"}])")}},
      {"an empty attrs object", {rules(R"([{"attrs": {}, "outboundTag": "direct"}])")}},
      {"a port list of an empty text", {rules(R"([{"port": "", "outboundTag": "direct"}])")}},
      {"every port after a tab", {rules(R"([{"port": "\t1-65535", "outboundTag": "direct"}])")}},
      {"every port in pieces around a no-break space and a line feed",
       {rules(R"([{"port": "1-32767,\u00a032768-65535\n", "outboundTag": "direct"}])")}},
      {"every source address in sourceIP beside a narrow source",
       {rules(R"([{"sourceIP": ["0.0.0.0/0", "::/0"], "source": ["192.0.2.1"], "outboundTag": "direct"}])")}},
      {"the system the core runs on", {rules(local_os_rules.c_str())}},
      {"the users' system",
       {rules(R"([{"localOS": ["windows"], "outboundTag": "direct"}])")},
       {},
       platform::kGoOperatingSystem == "windows"},
      {"a VLESS route that takes 0", {rules(R"([{"vlessRoute": "0-9", "outboundTag": "direct"}])")}},
      {"every address but a private range", {rules(R"([{"ip": ["!10.0.0.0/8"], "outboundTag": "direct"}])")}},
      {"every address but the private ones, either way round",
       {rules(R"([{"ip": ["geoip:!private"], "outboundTag": "direct"},
                  {"ip": "!geoip:private", "outboundTag": "direct"}])")}},
      {"a country and every address but that country",
       {rules(R"([{"ip": ["geoip:cn", "geoip:!cn"], "outboundTag": "direct"}])")}},
      {"every name", {rules(R"([{"domain": ["regexp:."], "outboundTag": "direct"}])")}},
      {"every name, in the other list and other forms",
       {rules(R"([{"domain": ["domain:example.ru"], "domains": ["regexp:.*"], "outboundTag": "direct"},
                  {"domain": ["keyword:"], "outboundTag": "direct"}, {"domain": "regexp:^", "outboundTag": "direct"}])")}},
      {"a pattern Go's regexp refuses, which the program cannot judge",
       {rules(R"([{"domain": ["regexp:("], "outboundTag": "direct"}])")},
       {},
       false},
      {"a first server without a tag",
       {{"/outbounds/0", "tag", "null"}, rules(R"([{"network": "tcp,udp", "outboundTag": "direct"}])")}},
      {"a first server with an empty tag",
       {{"/outbounds/0", "tag", R"("")"}, rules(R"([{"port": "0-65535", "outboundTag": "direct"}])")}},
      {"every port but one, twice reversed private ranges and a narrow source go; names of one zone stay direct",
       {rules(R"([{"port": "1-442,444-65535", "outboundTag": "direct"},
                  {"domain": ["regexp:\\.ru$", "regexp:^[a-z]+$"], "outboundTag": "direct"},
                  {"ip": ["!!geoip:private"], "outboundTag": "direct"},
                  {"sourceIP": null, "source": ["192.0.2.1"], "outboundTag": "direct"}])")},
       {1},
       false},
      {"a domain, torrents, a private range and one address and port stay direct",
       {rules(R"([{"domain": ["domain:example.ru"], "outboundTag": "direct"},
                  {"protocol": ["bittorrent"], "outboundTag": "direct"},
                  {"ip": ["geoip:private"], "outboundTag": "direct"},
                  {"ip": ["203.0.113.5"], "port": "443", "outboundTag": "direct"}])")},
       {0, 1, 2, 3},
       false},
      {"the same rule with a domain and a server target stay",
       {rules(R"([{"port": "0-65535", "domain": ["domain:example.ru"], "outboundTag": "direct"},
                  {"port": "0-65535", "outboundTag": "proxy"}])")},
       {0, 1},
       false},
      {"a port of the number 0, which is a port list without a port",
       {rules(R"([{"port": 0, "outboundTag": "direct"}])")}},
      {"every IPv4 address alone", {rules(R"([{"ip": ["0.0.0.0/0"], "outboundTag": "direct"}])")}},
      {"every IPv6 address alone (the plain request goes to an IPv4 one)",
       {rules(R"([{"ip": ["::/0"], "outboundTag": "direct"}])")},
       {},
       false},
      {"every port a client's own connection comes from",
       {rules(R"([{"sourcePort": "1024-65535", "outboundTag": "direct"}])")}},
      {"every dotted name by keyword", {rules(R"([{"domain": ["keyword:."], "outboundTag": "direct"}])")}},
      {"every dotted name by pattern", {rules(R"([{"domain": ["regexp:\\."], "outboundTag": "direct"}])")}},
      {"every address but one", {rules(R"([{"ip": ["!203.0.113.7"], "outboundTag": "direct"}])")}},
      {"every address but a country's", {rules(R"([{"ip": ["!geoip:aq"], "outboundTag": "direct"}])")}},
      {"protocols by the letters they begin with",
       {rules(R"([{"protocol": ["h", "t", "q"], "outboundTag": "direct"}])")}},
      {"every program, by the root folder",
       {rules(R"([{"process": ["/"], "outboundTag": "direct"}])")},
       {},
       platform::kGoOperatingSystem != "windows"},
      {"every program of two drives",
       {rules(R"([{"process": ["C:/", "D:/"], "outboundTag": "direct"}])")},
       {},
       platform::kGoOperatingSystem == "windows"},
      {"a country in one spelling beside every address but it in another",
       {rules(R"([{"ip": ["ext:geoip.dat:cn", "!geoip:cn"], "outboundTag": "direct"}])")}},
      {"a country beside every address but it, reversed before the code",
       {rules(R"([{"ip": ["ext:geoip.dat:us", "ext-ip:geoip.dat:!us"], "outboundTag": "direct"}])")}},
      {"countries' lists, a keyword, one program and the torrent ports stay direct",
       {rules(R"([{"domain": ["geosite:cn"], "outboundTag": "direct"},
                  {"ip": ["geoip:ru", "ext:geoip.dat:by"], "outboundTag": "direct"},
                  {"domain": ["keyword:yandex"], "outboundTag": "direct"},
                  {"process": ["telegram.exe"], "outboundTag": "direct"},
                  {"process": ["C:/Program Files/qBittorrent/qbittorrent.exe"], "outboundTag": "direct"},
                  {"port": "6881-6889", "network": "tcp,udp", "outboundTag": "direct"}])")},
       {0, 1, 2, 3, 4, 5},
       false},
  };
  app->settings_lock.lock()->telegram_via_vpn = false;
  // The lists of countries' addresses and names, which the core reads and the stand-in core does not.
  orvane_test::write_text(app->data_dir / "bin" / "geoip.dat", "geo");
  orvane_test::write_text(app->data_dir / "bin" / "geosite.dat", "geo");
  // A request to an address, and one that carries a name.
  const std::string requests[] = {"", "www.example.org"};
  // True when either kind of request can leave by the outbound tagged direct. Both kinds are
  // needed: rules on addresses show with the one and rules on names with the other.
  auto leaves_direct = [&](const Json& document, const std::string& inbound) {
    return std::any_of(std::begin(requests), std::end(requests), [&](const std::string& name) {
      const auto exits = orvane_test::plain_request_exits(document, inbound, name);
      return std::any_of(exits.begin(), exits.end(), [](const auto& exit) { return exit.tag == "direct"; });
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The one text is imported twice. A JSON configuration has no link to compare, so the second
    // import adds another profile and finds no duplicate, as written_after_import requires.
    const std::string text = to_compact_json(with_outbounds(c.extra_outbounds, c.inserts));
    // Set back in each round, because the round before ended in global mode.
    app->settings_lock.lock()->routing_mode = RoutingMode::Provider;
    auto provider_mode = written_after_import(text);
    ASSERT_TRUE(provider_mode) << provider_mode.error().message();
    change_global_routing();
    auto global = written_after_import(text);
    ASSERT_TRUE(global) << global.error().message();
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    // The preview is made while global mode is still set and has to show the routing that
    // connecting wrote, rule for rule.
    EXPECT_EQ(parse_json(preview->xray).value().at("routing"), global->at("routing"));

    bool direct_before = false;
    // The inbounds are read from the written document, so each one it has is tried and none has to
    // be listed here.
    for (const Json& inbound : global->at("inbounds")) {
      const std::string tag = inbound.at("tag");
      SCOPED_TRACE(tag);
      for (const std::string& name : requests) {
        const auto exits = orvane_test::plain_request_exits(*global, tag, name);
        // An empty list of exits would let the loop below pass without testing anything.
        EXPECT_FALSE(exits.empty()) << name;
        for (const auto& exit : exits) EXPECT_TRUE(orvane_test::is_server_protocol(exit.protocol)) << exit.tag << name;
      }
      // Gathered over the inbounds and both kinds of request, so a single direct exit is enough to
      // make it true.
      direct_before = direct_before || leaves_direct(*provider_mode, tag);
    }
    EXPECT_EQ(direct_before, c.direct_in_provider_mode);

    // The expected rules are taken from the document written in the provider's mode and not from
    // the case's text, because writing can change a rule as well: geoip:private, for one, becomes
    // a list of ranges.
    const Json& provider_rules = provider_mode->at("routing").at("rules");
    Json kept = Json::array();
    for (const std::size_t index : c.kept_rules) kept.push_back(provider_rules.at(index));
    Json written_rules = global->at("routing").at("rules");
    // back() of an empty array would be undefined; in global mode there is at least the catch-all.
    ASSERT_FALSE(written_rules.empty());
    EXPECT_EQ(written_rules.back().at("network"), "tcp,udp");
    // The catch-all has just been checked and is taken off, so what is left must be the kept rules
    // in their old order and nothing besides.
    written_rules.erase(written_rules.size() - 1);
    EXPECT_EQ(written_rules, kept);
  }
}

// In tun mode a second document, for sing-box, is written beside the one for Xray. The core's own
// connections to its servers have to go around the tunnel, or they would come back into it. That
// is due to the servers the routing can reach: by a rule, a balancer, a fallback, a chain of
// dialers or as the first outbound. The names and addresses of the others must not appear.
TEST_F(OutsideDocuments, InTunModeOnlyTheServersTheDocumentCanUseGoAroundTheTunnel) {
  struct Case {
    const char* what;
    const char* extra_outbounds;
    std::vector<Insert> inserts;
    // The names the sing-box document resolves directly, in the endpoints' order, and the addresses it routes past
    // the tunnel; and the names and addresses it must leave out.
    std::vector<std::string> names;
    // Written as ranges of one address, /32 for IPv4 and /128 for IPv6, in the order expected in
    // the document.
    std::vector<std::string> addresses;
    // Searched for as plain text anywhere in the sing-box documents, so an entry must not be part
    // of something that is expected there.
    std::vector<std::string> left_out;
    bool global = false;
    // A share link imported instead of the document.
    const char* link = nullptr;
    // Nothing is looked up: the preview routes and writes what connecting does.
    bool nothing_looked_up = false;
  };
  // No rule or balancer names these two tags and neither outbound is the first, so the core never
  // dials them.
  const char* spare_socks = R"([
      {"protocol": "socks", "tag": "spare-1", "settings": {"servers": [{"address": "www.wikipedia.org", "port": 1080}]}},
      {"protocol": "socks", "tag": "spare-2", "settings": {"servers": [{"address": "mail.example.org", "port": 1080}]}}])";
  // The prefix node- takes node-1 and node-2, and backup is reached as the fallback. Nothing leads
  // to spare, which has to stay out although it stands in the same list.
  const char* balanced = R"([
      {"protocol": "vless", "tag": "node-1", "settings": {"vnext": [{"address": "n1.example", "port": 443}]}},
      {"protocol": "vless", "tag": "node-2", "settings": {"vnext": [{"address": "n2.example", "port": 443}]}},
      {"protocol": "trojan", "tag": "backup", "settings": {"servers": [{"address": "bk.example", "port": 443}]}},
      {"protocol": "socks", "tag": "spare", "settings": {"servers": [{"address": "www.wikipedia.org", "port": 1080}]}}])";
  // The chain uses both of its forms: chained dials through hop by dialerProxy, and hop through
  // hop-2 by proxySettings. One rule to chained thus brings three hosts into use.
  const char* chained = R"([
      {"protocol": "socks", "tag": "chained", "settings": {"servers": [{"address": "c.example", "port": 1080}]},
       "streamSettings": {"sockopt": {"dialerProxy": "hop"}}},
      {"protocol": "socks", "tag": "hop", "settings": {"servers": [{"address": "hop.example", "port": 1080}]},
       "proxySettings": {"tag": "hop-2"}},
      {"protocol": "socks", "tag": "hop-2", "settings": {"servers": [{"address": "hop2.example", "port": 1080}]}},
      {"protocol": "socks", "tag": "spare", "settings": {"servers": [{"address": "www.wikipedia.org", "port": 1080}]}}])";
  // Two outbounds at one host, of which only node-1 is used. The case expects n1.example twice
  // among the resolved names and its address once among the routes; since the host needs its route
  // anyway, the spare has nothing to leave out.
  const char* sharing_a_host = R"([
      {"protocol": "vless", "tag": "node-1", "settings": {"vnext": [{"address": "n1.example", "port": 443}]}},
      {"protocol": "vless", "tag": "spare", "settings": {"vnext": [{"address": "n1.example", "port": 8443}]}}])";
  // The used server's leg at a literal has a leg of its own under a name; the spare's legs are the other way round.
  const char* with_legs = R"([
      {"protocol": "vless", "tag": "node-1", "settings": {"vnext": [{"address": "n1.example", "port": 443}]},
       "streamSettings": {"network": "xhttp", "xhttpSettings": {"path": "/x", "extra": {"downloadSettings": {
           "address": "198.51.100.31", "port": 443, "xhttpSettings": {"extra": {"downloadSettings": {
               "address": "dl.example", "port": 443}}}}}}}},
      {"protocol": "vless", "tag": "spare", "settings": {"vnext": [{"address": "www.wikipedia.org", "port": 443}]},
       "streamSettings": {"network": "xhttp", "xhttpSettings": {"extra": {"downloadSettings": {
           "address": "spare-dl.example", "port": 443, "xhttpSettings": {"extra": {"downloadSettings": {
               "address": "198.51.100.41", "port": 443}}}}}}}}])";
  const char* answered_by_hosts = R"([
      {"protocol": "vless", "tag": "node-1", "settings": {"vnext": [{"address": "n1.example", "port": 443}]}}])";
  // The core dials the flat address of the settings and not the vnext list beside it, so
  // flat.example is the server, and n1.example must not appear.
  const char* flat_beside_vnext = R"([
      {"protocol": "vless", "tag": "node-1", "settings": {"address": "flat.example", "port": 443,
                                                          "vnext": [{"address": "n1.example", "port": 443}]}}])";
  // Puts node-1 into use by one narrow rule; without it the outbound would be a spare like those
  // above.
  const Insert to_node = {"/routing", "rules", R"([{"domain": ["domain:example.ru"], "outboundTag": "node-1"}])"};
  // The main server of every document here, and of the link, is at this literal, so its route
  // comes first in each case and there is no name of it to resolve.
  const std::string proxy_address = "::ffff:127.0.0.1/128";
  const Case cases[] = {
      {"two spare socks outbounds that no rule or balancer reaches",
       spare_socks,
       {},
       {},
       {proxy_address},
       {"www.wikipedia.org", "mail.example.org", "203.0.113.41/32", "203.0.113.42/32"}},
      {"the same in global mode",
       spare_socks,
       {},
       {},
       {proxy_address},
       {"www.wikipedia.org", "mail.example.org", "203.0.113.41/32", "203.0.113.42/32"},
       true},
      {"a balancer's servers and its fallback keep theirs",
       balanced,
       {{"/routing", "balancers", R"([{"tag": "b", "selector": ["node-"], "fallbackTag": "backup"}])"},
        {"/routing", "rules", R"([{"domain": ["domain:example.ru"], "balancerTag": "b"}])"}},
       {"n1.example", "n2.example", "bk.example"},
       {proxy_address, "203.0.113.11/32", "203.0.113.12/32", "203.0.113.13/32"},
       {"www.wikipedia.org", "203.0.113.41/32"}},
      {"a rule's server and the outbounds it dials through",
       chained,
       {{"/routing", "rules", R"([{"domain": ["domain:example.ru"], "outboundTag": "chained"}])"}},
       {"c.example", "hop.example", "hop2.example"},
       {proxy_address, "203.0.113.21/32", "203.0.113.22/32", "203.0.113.23/32"},
       {"www.wikipedia.org", "203.0.113.41/32"}},
      {"a spare at a host a used server has keeps that host's route",
       sharing_a_host,
       {{"/routing", "rules", R"([{"domain": ["domain:example.ru"], "outboundTag": "node-1"}])"}},
       {"n1.example", "n1.example"},
       {proxy_address, "203.0.113.11/32"},
       {}},
      {"a used server's download legs go around with it, a spare's get no route",
       with_legs,
       {{"/routing", "rules", R"([{"domain": ["domain:example.ru"], "outboundTag": "node-1"}])"}},
       {"n1.example", "dl.example"},
       {proxy_address, "203.0.113.11/32", "198.51.100.31/32", "203.0.113.31/32"},
       {"www.wikipedia.org", "203.0.113.41/32", "spare-dl.example", "203.0.113.43/32", "198.51.100.41"}},
      {"a server whose name the document's hosts answer goes around by their addresses, with no lookup",
       answered_by_hosts,
       {to_node, {"", "dns", R"({"hosts": {"domain:example": ["203.0.113.61", "203.0.113.62"]}})"}},
       {},
       {proxy_address, "203.0.113.61/32", "203.0.113.62/32"},
       {"n1.example", "203.0.113.11/32"},
       false,
       nullptr,
       true},
      {"a server whose name the hosts send on through a chain goes around by the address of its last name",
       answered_by_hosts,
       {to_node, {"", "dns", R"({"hosts": {"n1.example": "hop.example", "hop.example": "far.example"}})"}},
       {"far.example"},
       {proxy_address, "203.0.113.63/32"},
       {"n1.example", "203.0.113.11/32", "hop.example"}},
      {"a flat address is the server routed around, not the list beside it",
       flat_beside_vnext,
       {to_node},
       {"flat.example"},
       {proxy_address, "203.0.113.64/32"},
       {"n1.example", "203.0.113.11/32"}},
      {"a link's download leg goes around with its server",
       nullptr,
       {},
       {"link-dl.example"},
       {proxy_address, "203.0.113.32/32"},
       {},
       false,
       "vless://c2f3e4d5-0000-4000-8000-000000000001@[::ffff:127.0.0.1]:443?type=xhttp&security=tls&sni=s.example"
       "&path=%2Fx&extra={\"downloadSettings\":{\"address\":\"link-dl.example\",\"port\":443,"
       "\"network\":\"xhttp\",\"security\":\"tls\"}}#XHTTP"},
  };
  // Hides the fixture's member of the same name, which knows none of these hosts. The unused
  // servers have answers as well, so a lookup that ought not to happen would bring an address into
  // the document, where the search for left-out texts finds it.
  orvane_test::StandInResolver names(orvane_test::StandInResolver::Answers{{"www.wikipedia.org", {"203.0.113.41"}},
                                                                           {"mail.example.org", {"203.0.113.42"}},
                                                                           {"n1.example", {"203.0.113.11"}},
                                                                           {"n2.example", {"203.0.113.12"}},
                                                                           {"bk.example", {"203.0.113.13"}},
                                                                           {"c.example", {"203.0.113.21"}},
                                                                           {"hop.example", {"203.0.113.22"}},
                                                                           {"hop2.example", {"203.0.113.23"}},
                                                                           {"dl.example", {"203.0.113.31"}},
                                                                           {"link-dl.example", {"203.0.113.32"}},
                                                                           {"spare-dl.example", {"203.0.113.43"}},
                                                                           {"far.example", {"203.0.113.63"}},
                                                                           {"flat.example", {"203.0.113.64"}}});
  // Handed to written_after_import in place of its default system. The callback answers true
  // whatever rights the test runs with.
  const ConnectSystem elevated{names.resolver(), [] { return true; }};
  app->settings_lock.lock()->mode = ConnectionMode::Tun;
  app->settings_lock.lock()->telegram_via_vpn = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->settings_lock.lock()->routing_mode = c.global ? RoutingMode::Global : RoutingMode::Provider;
    // A link takes the place of the whole document. extra_outbounds is null in that case and must
    // not be parsed, which the conditional sees to by evaluating one side only.
    auto xray =
        written_after_import(c.link ? c.link : to_compact_json(with_outbounds(c.extra_outbounds, c.inserts)), elevated);
    ASSERT_TRUE(xray) << xray.error().message();
    // Before connecting only the Xray file is removed, so this one is read after the connection is
    // known to have succeeded.
    const Json singbox = parse_json(orvane_test::read_text(singbox_config_path(app->data_dir)).value()).value();
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    ASSERT_TRUE(preview->singbox);
    const Json previewed = parse_json(*preview->singbox).value();

    // The names stand in the first DNS rule. A document with no name to resolve has no rule there,
    // so the empty list is tested before at(0), which would throw.
    auto resolved_names = [](const Json& document) {
      const Json& rules = document.at("dns").at("rules");
      return rules.empty() ? std::vector<std::string>{} : rules.at(0).at("domain").get<std::vector<std::string>>();
    };
    // Gives the ranges of the last route rule that has any; without such a rule the list stays
    // empty, and the comparison with the expected addresses fails.
    auto routed = [](const Json& document) {
      std::vector<std::string> addresses;
      for (const Json& rule : document.at("route").at("rules")) {
        if (rule.contains("ip_cidr")) addresses = rule.at("ip_cidr").get<std::vector<std::string>>();
      }
      return addresses;
    };
    EXPECT_EQ(resolved_names(singbox), c.names);
    EXPECT_EQ(resolved_names(previewed), c.names);
    // Names are compared in both documents, addresses only in the connected one, because the
    // preview does not look names up and so cannot know them. Where no lookup is needed, the
    // branch below asks the same of the preview.
    EXPECT_EQ(routed(singbox), c.addresses);
    if (c.nothing_looked_up) {
      EXPECT_EQ(routed(previewed), c.addresses);
      const Json previewed_xray = parse_json(preview->xray).value();
      EXPECT_EQ(previewed_xray.at("outbounds"), xray->at("outbounds"));
      // A missing dns section reads as null on both sides, so two documents without one count as
      // equal.
      EXPECT_EQ(previewed_xray.value("dns", Json()), xray->value("dns", Json()));
    }
    // Both documents are joined into one text, so each left-out entry is searched for in the
    // written one and in the preview at once.
    const std::string texts = to_compact_json(singbox) + to_compact_json(previewed);
    for (const std::string& left_out : c.left_out) EXPECT_EQ(texts.find(left_out), std::string::npos) << left_out;
  }
}

// Connecting writes the statistics listener (the preview has none): the core adds its outbound, which serves
// /debug/vars and /debug/pprof, and nothing of the provider's may route a web site there.
TEST_F(OutsideDocuments, NoRuleFallbackOrSelectorReachesTheStatisticsOutbound) {
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
    const char* at;
    // The value expected at that place both in the connected document and in the preview, as JSON
    // text.
    const char* written;
  };
  // In the first two cases the provider's targets stay as they are: the program's listener is
  // written under a tag that neither these names nor the prefixes "me" and "M" reach. In the last
  // two an empty prefix would take any tag, the program's included, so the selector is replaced by
  // the tags of the document's own outbounds, proxy and direct. The text "proxy," has its empty
  // piece behind the comma and ",m" before it; both become a list, under the key's own spelling.
  const Case cases[] = {
      {"a rule, a fallback and a selector to the tag the program wrote before",
       {{"", "metrics", R"({"listen": "0.0.0.0:9090", "tag": "metrics"})"},
        {"/routing", "rules", R"([{"type": "field", "domain": ["full:stats.example"], "outboundTag": "metrics"}])"},
        {"/routing", "balancers", R"([{"tag": "b", "selector": ["me"], "fallbackTag": "metrics"}])"}},
       "/routing/balancers",
       R"([{"tag": "b", "selector": ["me"], "fallbackTag": "metrics"}])"},
      {"a rule to the core's default statistics tag, and a selector of its first letter",
       {{"", "metrics", R"({"listen": "0.0.0.0:9090"})"},
        {"/routing", "rules", R"([{"type": "field", "domain": ["full:m.example"], "outboundTag": "Metrics"}])"},
        {"/routing", "balancers", R"([{"tag": "b", "selector": ["M"], "fallbackTag": "Metrics"}])"}},
       "/routing/balancers",
       R"([{"tag": "b", "selector": ["M"], "fallbackTag": "Metrics"}])"},
      {"a selector that takes every tag is mended into the document's tags",
       {{"", "metrics", R"({"listen": "0.0.0.0:9090"})"},
        {"/routing", "balancers", R"([{"tag": "b", "selector": [""], "fallbackTag": "proxy"}])"}},
       "/routing/balancers",
       R"([{"tag": "b", "selector": ["proxy", "direct"], "fallbackTag": "proxy"}])"},
      {"a selector text with an empty piece takes every tag too",
       {{"", "metrics", R"({"listen": "0.0.0.0:9090"})"},
        {"/routing", "balancers", R"([{"tag": "b", "selector": "proxy,"}, {"tag": "c", "Selector": ",m"}])"}},
       "/routing/balancers",
       R"([{"tag": "b", "selector": ["proxy", "direct"]}, {"tag": "c", "Selector": ["proxy", "direct"]}])"},
  };
  // The listener is written because of this setting, so the test would look at nothing if it were
  // off by default.
  ASSERT_TRUE(app->settings_lock.lock()->traffic_stats);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw inputs put the listener under the very tags they aim at, or under the default one,
    // which is why they count as finds before they are mended.
    EXPECT_NE(reach_beside_the_block(with_inserts(c.inserts)), std::vector<std::string>{}) << "the case shows nothing";
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    ASSERT_TRUE(document) << document.error().message();
    // Without this section the search for its tag is skipped, and the next check would pass for
    // nothing.
    ASSERT_TRUE(document->contains("metrics"));
    EXPECT_EQ(outside_reach(*document), std::vector<std::string>{});
    EXPECT_EQ(document->at(Json::json_pointer(c.at)), Json::parse(c.written));
    // The routing is the same without the listener.
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(parse_json(preview->xray).value().at(Json::json_pointer(c.at)), Json::parse(c.written));
  }
}

// Each document is put together from the common server, the outbounds and dns of the case and two
// fixed rules. Outbounds, dns and rules are then compared whole, in the connected document and in
// the preview, so a change the case does not name fails.
TEST_F(OutsideDocuments, EveryFreedomOutboundBeginsItsFinalRulesWithTheBlockOfThisComputer) {
  struct Case {
    const char* what;
    // The outbounds after the server, and the document's dns.
    const char* outbounds;
    const char* dns;
    // The same as written; the rule "BLOCK" stands for the block of this computer.
    const char* written_outbounds;
    // An empty object stands for no dns section too, since a missing one is read as that below.
    const char* written_dns;
  };
  // In the first case the outbound c has the text AsIs for its settings; it is replaced by an
  // object that holds the block. The blackhole gets nothing. In the last case an entry whose only
  // answer is in the local network goes whole, like router.example, while a list loses the single
  // answer, so nas.example keeps 203.0.113.5. An answer that is a name, printer.example, is left
  // alone.
  const Case cases[] = {
      {"freedom in every spelling the core lowers, the provider's own final rules after the block in their spelling",
       R"([{"protocol": "FREEDOM", "tag": "a"}, {"protocol": "Direct", "tag": "b", "Settings": {"domainStrategy":
           "UseIPv4", "FinalRules": [{"action": "allow", "network": "udp", "port": "53"}]}},
           {"protocol": "freedom", "tag": "c", "settings": "AsIs"}, {"protocol": "blackhole", "tag": "d"}])",
       "{}",
       R"([{"protocol": "FREEDOM", "tag": "a", "settings": {"finalRules": [BLOCK]}}, {"protocol": "Direct", "tag": "b",
           "Settings": {"domainStrategy": "UseIPv4", "FinalRules": [BLOCK, {"action": "allow", "network": "udp",
           "port": "53"}]}}, {"protocol": "freedom", "tag": "c", "settings": {"finalRules": [BLOCK]}},
           {"protocol": "blackhole", "tag": "d"}])",
       "{}"},
      {"a provider's final rules that allow everything come after the block, which the core checks first",
       R"([{"protocol": "freedom", "tag": "direct", "settings": {"finalRules": [{"action": "allow"}],
           "ipsBlocked": ["10.0.0.0/8"]}}])",
       "{}",
       R"([{"protocol": "freedom", "tag": "direct", "settings": {"finalRules": [BLOCK, {"action": "allow"}],
           "ipsBlocked": ["10.0.0.0/8"]}}])",
       "{}"},
      {"hosts answers in the user's network go; this computer's and public ones stay",
       R"([{"protocol": "freedom", "tag": "direct", "settings": {"domainStrategy": "UseIPv4"}}])",
       R"({"hosts": {"lo.example": "127.0.0.1", "ads.example": "0.0.0.0", "v6.example": ["::1", "fd00::1"],
           "router.example": "192.168.1.1", "nas.example": ["10.0.0.5", "203.0.113.5"],
           "cloud.example": "169.254.169.254", "cgnat.example": "100.64.0.1", "DOMAIN:lan.example": "[fe80::1]",
           "named.example": "printer.example"}, "servers": ["1.1.1.1"]})",
       R"([{"protocol": "freedom", "tag": "direct", "settings": {"domainStrategy": "UseIPv4",
           "finalRules": [BLOCK]}}])",
       R"({"hosts": {"lo.example": "127.0.0.1", "ads.example": "0.0.0.0", "v6.example": ["::1"],
           "nas.example": ["203.0.113.5"], "named.example": "printer.example"}, "servers": ["1.1.1.1"]})"},
  };
  // Puts the real rule in place of each BLOCK before parsing. The search starts from the front
  // again every time and still ends, because the inserted text has the word in lower case alone.
  const auto read = [](std::string text) {
    const std::string block = kThisComputerBlock.dump();
    for (std::size_t at; (at = text.find("BLOCK")) != std::string::npos;) text.replace(at, 5, block);
    return Json::parse(text);
  };
  // The user's own network by address stays as the provider's rule sends it.
  const Json rules = Json::parse(R"([{"type": "field", "domain": ["full:lo.example"], "outboundTag": "direct"},
      {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"}])");
  app->settings_lock.lock()->telegram_via_vpn = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json provider = provider_document();
    // Takes the common freedom outbound away, so that the ones behind the server are the case's
    // alone.
    provider["outbounds"].erase(1);
    for (Json& outbound : Json::parse(c.outbounds)) provider["outbounds"].push_back(std::move(outbound));
    provider["dns"] = Json::parse(c.dns);
    provider["routing"]["rules"] = rules;
    // Uses the check that includes the block, unlike the other tests: the freedom outbounds of the
    // cases lack it, and that is what this test is about.
    EXPECT_NE(outside_reach(provider), std::vector<std::string>{}) << "the case shows nothing";
    auto document = written_after_import(to_compact_json(provider));
    ASSERT_TRUE(document) << document.error().message();
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    Json written_outbounds = read(c.written_outbounds);
    // The server has to come through unchanged and in first place, ahead of the outbounds of the
    // case.
    written_outbounds.insert(written_outbounds.begin(), provider["outbounds"][0]);
    Json written_rules = rules;
    // geoip:private is written out as the program's own list of private ranges, while the rest of
    // the rule and its place stay.
    written_rules[1]["ip"] = json_text_list(PRIVATE_IP_RANGES);
    for (const Json& written : {*document, parse_json(preview->xray).value()}) {
      EXPECT_EQ(outside_reach(written), std::vector<std::string>{});
      EXPECT_EQ(written.at("outbounds"), written_outbounds);
      // Reads a missing section as an empty object, so the cases without hosts pass whether dns is
      // left out or written empty.
      EXPECT_EQ(written.value("dns", Json::object()), read(c.written_dns));
      EXPECT_EQ(written.at("routing").at("rules"), written_rules);
    }
  }
}

// A key the program itself reads must have one value. Given in two spellings, it makes connecting
// refuse the profile and name the place and the spellings. Doubled keys it does not depend on are
// treated one by one, as the cases with testpre and with two happyEyeballs show.
TEST_F(OutsideDocuments, AKeyTheProgramReadsGivenTwiceIsRefusedByName) {
  struct Case {
    std::vector<Insert> inserts;
    const char* refusal;
  };
  const char* prefix = "в конфиге провайдера ключ ";
  // The place is named in the usual spelling, whatever the provider wrote. The spellings follow
  // the order of their bytes and not that of the inserts: dns, DNS and Dns are inserted and «DNS»,
  // «Dns» и «dns» named, and the word with the long s comes behind the plain one. Inserts reach
  // places with a key already there, so one insert is mostly enough to double it; proxySettings
  // and finalRules need two.
  const Case cases[] = {
      {{{"", "Outbounds", "[]"}}, "«outbounds» задан дважды в разном написании: «Outbounds» и «outbounds»"},
      {{{"", "ROUTING", R"({"balancers": [{"tag": "b", "selector": ["proxy"]}]})"}},
       "«routing» задан дважды в разном написании: «ROUTING» и «routing»"},
      {{{"", "dns", "{}"}, {"", "DNS", R"({"hosts": {}})"}, {"", "Dns", "{}"}},
       "«dns» задан дважды в разном написании: «DNS», «Dns» и «dns»"},
      {{{"/outbounds/0", "Tag", R"("other")"}}, "«outbounds[0].tag» задан дважды в разном написании: «Tag» и «tag»"},
      {{{"/outbounds/0", "\u017Fettings", "{}"}},
       "«outbounds[0].settings» задан дважды в разном написании: «settings» и «\u017Fettings»"},
      {{{"/outbounds/0/settings/vnext/0", "Address", R"("203.0.113.9")"}},
       "«outbounds[0].settings.vnext[0].address» задан дважды в разном написании: «Address» и «address»"},
      {{{"/routing/rules/0", "OutboundTag", R"("proxy")"}},
       "«routing.rules[0].outboundTag» задан дважды в разном написании: «OutboundTag» и «outboundTag»"},
      {{{"/outbounds/0", "ProxySettings", R"({"tag": "direct"})"}, {"/outbounds/0", "proxySettings", "{}"}},
       "«outbounds[0].proxySettings» задан дважды в разном написании: «ProxySettings» и «proxySettings»"},
      {{{"/outbounds/1/settings", "finalRules", "[]"},
        {"/outbounds/1/settings", "FinalRules", R"([{"action": "allow"}])"}},
       "«outbounds[1].settings.finalRules» задан дважды в разном написании: «FinalRules» и «finalRules»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // The import takes the document, since written_after_import would record a failure otherwise;
    // the refusal comes from connecting.
    auto document = written_after_import(to_compact_json(with_inserts(c.inserts)));
    ASSERT_FALSE(document);
    EXPECT_TRUE(document.error().is<errors::UnusableProfile>());
    EXPECT_EQ(document.error().message(), prefix + std::string(c.refusal));
    EXPECT_FALSE(std::filesystem::exists(xray_config_path(app->data_dir)));
  }
}

TEST_F(OutsideDocuments, WhatTheProgramAddsToGoesIntoTheProvidersOwnSpelling) {
  // In this mode the program adds a catch-all rule, so there is something of its own to put into
  // the routing section.
  change_global_routing();
  Json provider = provider_document();
  // Moves the section to another spelling by copying it and then erasing the old key, so that
  // Routing is the only one left and the document is not refused for a doubled key.
  provider["Routing"] = provider.at("routing");
  provider.erase("routing");
  provider["Routing"]["balancers"] = Json::parse(R"([{"tag": "b", "selector": ["proxy"]}])");
  provider["Policy"] = Json::parse(R"({"levels": {"0": {"handshake": 4}}, "System": {"statsInboundUplink": true}})");
  auto document = written_after_import(to_compact_json(provider));
  ASSERT_TRUE(document) << document.error().message();
  // A second section in the usual spelling would give the core the same key twice, which is just
  // what the program refuses in a provider's document.
  EXPECT_FALSE(document->contains("routing"));
  EXPECT_FALSE(document->contains("policy"));
  const Json& routing = document->at("Routing");
  EXPECT_EQ(routing.at("balancers"), provider["Routing"]["balancers"]);
  // With a balancer in the document the program's own rule goes to it by balancerTag; without one
  // it names a server by outboundTag, as other tests here show.
  EXPECT_EQ(routing.at("rules").back(), Json::parse(R"({"balancerTag": "b", "network": "tcp,udp", "type": "field"})"));
  // Policy and System keep their spelling and their values, and the program's two outbound
  // counters are added inside System, beside the provider's inbound one.
  EXPECT_EQ(document->at("Policy"), Json::parse(R"({"levels": {"0": {"handshake": 4}}, "System":
      {"statsInboundUplink": true, "statsOutboundDownlink": true, "statsOutboundUplink": true}})"));
}

// The counterpart of the tests that remove things: a document full of ordinary options has to come
// out as it went in. The few additions the program makes are put into blocked and expected one by
// one, so any other difference fails.
TEST_F(OutsideDocuments, AnOrdinaryDocumentKeepsEveryField) {
  app->settings_lock.lock()->telegram_via_vpn = false;
  Json provider = provider_document();
  provider["outbounds"][0]["streamSettings"] = Json::parse(R"({
    "network": "xhttp", "security": "tls",
    "tlsSettings": {"serverName": "s.example", "alpn": ["h2"], "fingerprint": "firefox",
                    "certificates": [{"usage": "verify", "certificate": ["-----BEGIN CERTIFICATE-----", "MIIB"]}],
                    "echConfigList": "cloudflare-ech.com+https://1.1.1.1/dns-query",
                    "echSockopt": {"tcpFastOpen": true, "domainStrategy": "UseIPv4"}},
    "xhttpSettings": {"path": "/x", "mode": "packet-up", "extra": {
      "xPaddingBytes": "100-1000", "noGRPCHeader": true, "headers": {"X-Key": "v"},
      "xmux": {"maxConcurrency": "16-32", "cMaxReuseTimes": 64},
      "downloadSettings": {"address": "d.example", "port": 8443, "network": "xhttp", "security": "tls",
                           "tlsSettings": {"serverName": "d.example", "echConfigList": "AEX+DQBBpQAgACB/3K6Wc9x1nN3A"},
                           "xhttpSettings": {"path": "/d"},
                           "sockopt": {"tcpFastOpen": true}}}},
    "sockopt": {"tcpFastOpen": true, "tcpKeepAliveIdle": 30, "tcpCongestion": "bbr", "dialerProxy": "",
                "happyEyeballs": {"tryDelayMs": 250, "prioritizeIPv6": false, "maxConcurrentTry": 4}},
    "finalmask": {"tcp": [{"type": "fragment", "settings": {"packets": "tlshello", "length": "100-200",
                                                            "delay": "10-20"}}],
                  "udp": [{"type": "noise", "settings": {"noise": [{"type": "rand", "packet": "10-20"}]}}]}})");
  // A split over two public servers: the second downloads from an address literal.
  Json second = provider["outbounds"][0];
  // The copy gets a tag of its own that begins with proxy too, so the selector proxy takes both
  // servers and no other outbound.
  second["tag"] = "proxy-2";
  second["streamSettings"]["xhttpSettings"]["extra"]["downloadSettings"]["address"] = "198.51.100.7";
  provider["outbounds"].push_back(second);
  // Becomes outbound 3, behind the server, the freedom outbound and the second server. Its address
  // may stay because it is a public literal.
  provider["outbounds"].push_back(Json::parse(R"({"protocol": "dns", "tag": "dns-out",
      "settings": {"address": "1.1.1.1", "port": 53, "network": "udp"}})"));
  // A redirect to a public address stays, where one to loopback would be taken out. The other
  // freedom outbound has the same in IPv6 with brackets.
  provider["outbounds"][1]["settings"] = Json::parse(R"({"domainStrategy": "UseIPv4", "redirect": "1.1.1.1:53"})");
  provider["outbounds"].push_back(Json::parse(R"({"protocol": "freedom", "tag": "v6", "settings":
      {"domainStrategy": "UseIPv6", "redirect": "[2606:4700::1111]:53"}})"));
  provider["outbounds"].push_back(
      Json::parse(R"({"protocol": "blackhole", "tag": "block", "settings": {"response": {"type": "http"}}})"));
  // None of these rules uses geoip:private, which would be written out as ranges and make the
  // comparison fail. Each one has a narrow condition or leads to a server, the blackhole or the
  // balancer.
  provider["routing"] = Json::parse(R"({"domainStrategy": "IPIfNonMatch", "rules": [
      {"type": "field", "domain": ["domain:example.ru", "full:www.example.com"], "outboundTag": "direct"},
      {"type": "field", "ip": ["203.0.113.0/24"], "port": "53,443,1000-2000", "network": "tcp,udp",
       "outboundTag": "proxy"},
      {"type": "field", "inboundTag": ["socks-in"], "protocol": ["bittorrent"], "outboundTag": "block"},
      {"type": "field", "attrs": {":method": "GET"}, "balancerTag": "b"}],
    "balancers": [{"tag": "b", "selector": ["proxy"], "strategy": {"type": "leastPing"}, "fallbackTag": "proxy"}]})");
  // One of each form that may stay: a bare address, an object, URLs at a literal and at a public
  // name, an IPv6 literal with a port, and the two special words.
  provider["dns"] = Json::parse(R"({"servers": ["1.1.1.1", {"address": "8.8.8.8", "port": 53,
      "domains": ["domain:example.ru"]}, "https://1.1.1.1/dns-query", "https+local://dns.google/dns-query",
      "tcp+local://[2606:4700::1111]:53", "localhost", "fakedns"], "queryStrategy": "UseIPv4"})");
  provider["policy"] = Json::parse(R"({"levels": {"0": {"uplinkOnly": 1, "handshake": 4}}})");
  // A numeric port and an interval in whole seconds, so neither is replaced or removed. The query
  // behind the path must survive too.
  provider["observatory"] = Json::parse(R"({"subjectSelector": ["proxy"], "probeInterval": "30s",
      "probeURL": "https://probe.example:8443/generate_204?q=1"})");
  // The destination is a public name and the method HEAD, both of which are kept.
  provider["burstObservatory"] = Json::parse(R"({"subjectSelector": ["proxy"], "pingConfig": {
      "destination": "https://cp.example/generate_204", "interval": "1m", "sampling": 3, "timeout": "5s",
      "httpMethod": "HEAD"}})");
  provider["fakeDns"] = Json::parse(R"([{"ipPool": "198.18.0.0/15", "poolSize": 65535}])");
  provider["version"] = Json::parse(R"({"min": "1.8.0"})");
  auto document = written_after_import(to_compact_json(provider));
  ASSERT_TRUE(document) << document.error().message();
  // Both freedom outbounds begin their final rules with the block of this computer.
  Json blocked = provider;
  // Places 1 and 4 are direct and v6; the whole order is proxy, direct, proxy-2, dns-out, v6,
  // block.
  for (const std::size_t freedom : {1, 4})
    blocked["outbounds"][freedom]["settings"]["finalRules"] = {kThisComputerBlock};
  // The download leg's name is dialled at the address connecting looked up, like a server's.
  Json expected = blocked;
  expected["outbounds"][0]["streamSettings"]["xhttpSettings"]["extra"]["downloadSettings"]["sockopt"]
          ["domainStrategy"] = "UseIP";
  // The resolver answers d.example with an IPv4 and an IPv6 address, and the IPv4 one is written.
  // The hosts entry and UseIP belong together: with both the core takes the address from its own
  // dns section.
  expected["dns"]["hosts"] = {{"d.example", "203.0.113.80"}};
  // policy is compared apart, by its levels alone, because the program adds its counters to that
  // section.
  for (const char* section : {"outbounds", "routing", "dns", "observatory", "burstObservatory", "fakeDns", "version"}) {
    EXPECT_EQ(document->at(section), expected[section]) << section;
  }
  EXPECT_EQ(document->at("policy").at("levels"), provider["policy"]["levels"]);
  // The preview looks nothing up: the leg stays as the provider wrote it.
  auto preview = preview_config(*app, last_id);
  ASSERT_TRUE(preview) << preview.error().message();
  // Compared with blocked and not with expected: without a lookup there is neither the UseIP
  // option nor a hosts entry.
  EXPECT_EQ(parse_json(preview->xray).value().at("outbounds"), blocked["outbounds"]);
}

// A link whose extra is written as it stands, as links are copied, or percent-encoded, as clients write them.
std::string xhttp_link(const Json& extra, bool encoded) {
  const std::string text = to_compact_json(extra);
  // The server is at the same mapped loopback address as in provider_document. Unencoded, the
  // extra brings braces and quotes into the link, which the import has to take as well as the
  // encoded form.
  return "vless://c2f3e4d5-0000-4000-8000-000000000001@[::ffff:127.0.0.1]:443?type=xhttp&security=tls&sni=s.example"
         "&path=%2Fx&extra=" +
         (encoded ? percent_encode(text, PercentEncodeSet::Userinfo) : text) + "#XHTTP";
}

TEST_F(OutsideDocuments, ALinksXhttpExtraKeepsWhatItIsForAndLosesTheFiles) {
  // Has both kinds side by side: options of the transfer, which stay, and names of files, which
  // go. The first certificate consists of file names alone and the second of PEM text, under a key
  // in another spelling.
  const Json extra = Json::parse(R"({
    "xPaddingBytes": "100-1000", "noSSEHeader": true, "xmux": {"maxConcurrency": "16-32"},
    "downloadSettings": {"address": "d.example", "port": 8443, "network": "xhttp", "security": "tls",
      "tlsSettings": {"serverName": "d.example", "masterKeyLog": "/tmp/k.log",
                      "certificates": [{"certificateFile": "/etc/passwd", "keyFile": "/etc/shadow"},
                                       {"Certificate": ["PEM"], "key": ["PEM"]}]},
      "xhttpSettings": {"path": "/d", "extra": {"downloadSettings": {"realitySettings": {"MasterKeyLog": "/k"}}}},
      "sockopt": {"tcpFastOpen": true}}})");
  // Starts as the input and is changed only by the steps below, so anything else the program adds
  // or drops fails the comparison.
  Json expected = extra;
  expected["downloadSettings"]["tlsSettings"].erase("masterKeyLog");
  // With both file keys gone the first certificate is empty and goes whole, so the one with PEM
  // text moves to place 0.
  expected["downloadSettings"]["tlsSettings"]["certificates"].erase(0);
  // A leg without an address goes whole; the named one is dialled at the address connecting looked up.
  expected["downloadSettings"]["xhttpSettings"]["extra"].erase("downloadSettings");
  expected["downloadSettings"]["sockopt"]["domainStrategy"] = "UseIP";
  // Both forms have to give the same document. They count as two different profiles, as
  // written_after_import asks for a new one in each round.
  for (const bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "percent-encoded" : "as it stands");
    orvane_test::LogCapture log("vpn_core::xray_config");
    auto document = written_after_import(xhttp_link(extra, encoded));
    ASSERT_TRUE(document) << document.error().message();
    EXPECT_EQ(document->at("outbounds").at(0).at("streamSettings").at("xhttpSettings").at("extra"), expected);
    EXPECT_EQ(reach_beside_the_block(*document), std::vector<std::string>{});
    // Once for the document, naming the places and never the values.
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "параметр extra для XHTTP: удалены ключи downloadSettings.tlsSettings.masterKeyLog, "
                                  "downloadSettings.tlsSettings.certificates[0], "
                                  "downloadSettings.xhttpSettings.extra.downloadSettings.realitySettings.MasterKeyLog, "
                                  "downloadSettings.xhttpSettings.extra.downloadSettings"});
    // Compared whole: the section holds the address found for the leg's name and nothing else.
    EXPECT_EQ(document->at("dns"), Json::parse(R"({"hosts": {"d.example": "203.0.113.80"}})"));
  }
}

// Connecting looks the leg's name up and judges the answers. The preview looks nothing up, so it
// can refuse a local literal but not a name that leads to a local address, and the two may differ.
TEST_F(OutsideDocuments, ALinksDownloadLegIsAServerLikeTheMainOne) {
  struct Case {
    const char* address;
    // The refusal at connect; none: it connects.
    const char* connect_refusal;
    // The refusal of the preview, which looks nothing up.
    const char* preview_refusal;
  };
  // Refused from the text alone, hence the same words at connect and in the preview.
  const char* literal =
      "загрузка XHTTP идёт через «192.168.1.1» — это адрес этого компьютера или локальной сети, "
      "такой профиль не запускается";
  const Case cases[] = {
      {"192.168.1.1", literal, literal},
      {"router.example",
       "загрузка XHTTP идёт через «router.example», а он указывает на адрес этого компьютера или локальной сети "
       "192.168.1.1 — такой профиль не запускается",
       nullptr},
      {"nowhere.example", "не удалось определить IP-адрес сервера «nowhere.example»: Name or service not known",
       nullptr},
      {"d2.example", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Json extra = Json::parse(R"({"downloadSettings": {"port": 80, "security": "none", "xhttpSettings":
        {"path": "/cgi-bin/luci/admin/system/reboot", "headers": {"Cookie": "sysauth=0123"}}}})");
    extra["downloadSettings"]["address"] = c.address;
    auto document = written_after_import(xhttp_link(extra, true));
    auto preview = preview_config(*app, last_id);
    if (c.connect_refusal) {
      ASSERT_FALSE(document);
      EXPECT_EQ(document.error().message(), c.connect_refusal);
      EXPECT_FALSE(std::filesystem::exists(xray_config_path(app->data_dir)));
    } else {
      ASSERT_TRUE(document) << document.error().message();
      EXPECT_EQ(document->at("dns"), Json({{"hosts", {{c.address, "198.51.100.81"}}}}));
    }
    // Tested apart from the connection, because router.example and nowhere.example are refused
    // there and still have a preview.
    if (c.preview_refusal) {
      ASSERT_FALSE(preview);
      EXPECT_EQ(preview.error().message(), c.preview_refusal);
    } else {
      ASSERT_TRUE(preview) << preview.error().message();
    }
  }
}

// A link's "ech" is an echConfigList from outside: its lookup part stays only at a public IP address, at connect and
// in the preview; the plain configuration stays.
TEST_F(OutsideDocuments, ALinksEchLookupStaysOnlyAtAPublicAddress) {
  struct Case {
    const char* ech;
    // The echConfigList written; none: the parameter went with the warning.
    const char* written;
  };
  // The values are percent-encoded: %2B is the plus between the name and the lookup, and %3A%2F%2F
  // is "://". The fourth asks at dns.example, and a name is not enough even where nothing calls it
  // local. The last one has no "://" once it is decoded, so it is a plain configuration and is
  // kept as it is.
  const Case cases[] = {
      {"name%2Budp%3A%2F%2F192.168.1.1%3A53", nullptr},
      {"s.example%2Bh2c%3A%2F%2F127.0.0.1%3A8080%2Fdns-query", nullptr},
      {"s.example%2Bhttps%2Blocal%3A%2F%2F%5B%3A%3A1%5D%2Fdns-query", nullptr},
      {"s.example%2Bhttps%3A%2F%2Fdns.example%2Fdns-query", nullptr},
      {"cloudflare-ech.com%2Bhttps%3A%2F%2F1.1.1.1%2Fdns-query", "cloudflare-ech.com+https://1.1.1.1/dns-query"},
      {"AEX%2BDQBBpQAgACB%2F3K6Wc9x1nN3A", "AEX+DQBBpQAgACB/3K6Wc9x1nN3A"},
  };
  const std::string warning =
      "параметр ech ссылки пропущен: настройки ECH можно запрашивать только у публичного IP-адреса";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ech);
    const std::string link = std::string(
                                 "vless://c2f3e4d5-0000-4000-8000-000000000001@[::ffff:127.0.0.1]:443"
                                 "?type=tcp&security=tls&sni=s.example&ech=") +
                             c.ech + "#ECH";
    // Made anew in each round, so the messages counted below belong to one link, from its
    // connection and its preview together.
    orvane_test::LogCapture log("vpn_core::xray_config");
    auto document = written_after_import(link);
    ASSERT_TRUE(document) << document.error().message();
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    // Both documents are held to the same result, since no lookup is needed to tell a public
    // literal from the rest.
    for (const Json& written : {*document, parse_json(preview->xray).value()}) {
      const Json& tls = written.at("outbounds").at(0).at("streamSettings").at("tlsSettings");
      EXPECT_EQ(reach_beside_the_block(written), std::vector<std::string>{});
      if (c.written) {
        EXPECT_EQ(tls.at("echConfigList"), c.written);
      } else {
        EXPECT_FALSE(tls.contains("echConfigList")) << tls.dump();
      }
    }
    // Once at connect and once in the preview.
    const std::size_t warnings = c.written ? 0 : 2;
    // Makes a list of that many equal messages. For a parameter that stays the list is empty, so a
    // needless warning fails as well.
    EXPECT_EQ(log.messages(), std::vector<std::string>(warnings, warning));
  }
}

// Hosts the core reads otherwise than Go's dialler: a zone the core's IP reader stops at, brackets it leaves on, and
// names that are no DNS names. The host of each as the core reads it, which a refusal names.
struct UnreadableHost {
  // The host as a document or a link's field has it.
  std::string written;
  // Differs from written only where one pair of brackets comes off: the first entry keeps its
  // inner pair and the second loses its only one.
  std::string read;
};
// The last entry begins with a label of 64 letters, one more than the 63 that DNS allows. The two
// before it have a space and a slash in the name.
const UnreadableHost kUnreadableHosts[] = {
    {"[[::ffff:127.0.0.1%x]]", "[::ffff:127.0.0.1%x]"},
    {"[::1%lo]", "::1%lo"},
    {"srv .example", "srv .example"},
    {"srv.example/x", "srv.example/x"},
    {std::string(64, 'a') + ".example", std::string(64, 'a') + ".example"},
};

// what is the opening of the sentence, which tells a server's address from that of a download leg.
std::string unreadable_refusal(const char* what, const std::string& host) {
  return std::string(what) + " «" + host +
         "» ядро не сможет прочитать как IP-адрес или имя — такой профиль не запускается";
}

// A server, a download leg, a freedom redirect, a DNS server and an ECH lookup at such a host: the server and the leg
// refuse the profile at connect and in the preview, the rest go by place while their ordinary neighbours stay.
TEST_F(OutsideDocuments, AnAddressTheCoreAndGosDiallerReadApartIsDialledNowhere) {
  const char* tls = "/outbounds/0/streamSettings/tlsSettings";
  // Placed behind the ordinary server and not in its stead: a profile whose own server is
  // unreadable is turned away by the import, while this one gets as far as connecting, which is
  // where the refusal is tested.
  const auto second_server = [](const std::string& address) {
    Json document = provider_document();
    document["outbounds"].push_back(
        {{"protocol", "trojan"},
         {"tag", "second"},
         {"settings", {{"servers", {{{"address", address}, {"port", 443}, {"password", "p"}}}}}}});
    return document;
  };
  // The server keeps its readable address, so here too the import accepts the document and the leg
  // is what gets it refused.
  const auto leg = [](const std::string& address) {
    Json document = provider_document();
    document["outbounds"][0]["streamSettings"]["xhttpSettings"] = {
        {"path", "/x"}, {"extra", {{"downloadSettings", {{"address", address}, {"port", 443}}}}}};
    return document;
  };
  // The second freedom outbound has an ordinary redirect, which shows that the removal goes by
  // place and does not take every redirect with it.
  const auto redirect = [](const std::string& host) {
    Json document = provider_document();
    document["outbounds"][1]["settings"]["redirect"] = host + ":80";
    document["outbounds"].push_back(
        {{"protocol", "freedom"}, {"tag", "kept"}, {"settings", {{"redirect", "203.0.113.9:80"}}}});
    return document;
  };
  // The unreadable server is the first of three; the other two have to stay, in their order.
  const auto dns_server = [](const std::string& host) {
    Json document = provider_document();
    document["dns"] = {{"servers", {host, "https://dns.google/dns-query", "203.0.113.53"}}};
    return document;
  };
  // The unreadable host is in the lookup behind the plus. With such a lookup the whole
  // echConfigList goes, so of the TLS settings only the server name is left.
  const auto ech_lookup = [&](const std::string& host) {
    Json document = provider_document();
    document.at(Json::json_pointer(tls))["echConfigList"] = "s.example+https://" + host + "/dns-query";
    return document;
  };
  for (const UnreadableHost& host : kUnreadableHosts) {
    SCOPED_TRACE(host.written);
    struct Case {
      const char* what;
      Json document;
      std::string refusal;
      // What the written document holds at these places.
      std::vector<std::pair<const char*, Json>> written;
    };
    // Five places are tried for each host. The values in written are compared whole, so both a
    // redirect left at outbound 1 and a block missing at outbound 2 would fail. An empty refusal
    // means that the document is written without the bad entry.
    const Case cases[] = {
        {"a second server", second_server(host.written), unreadable_refusal("адрес сервера", host.read), {}},
        {"a download leg", leg(host.written), unreadable_refusal("адрес загрузки XHTTP", host.read), {}},
        {"a redirect",
         redirect(host.written),
         "",
         {{"/outbounds/1/settings", {{"finalRules", {kThisComputerBlock}}}},
          {"/outbounds/2/settings", {{"finalRules", {kThisComputerBlock}}, {"redirect", "203.0.113.9:80"}}}}},
        {"a DNS server",
         dns_server(host.written),
         "",
         {{"/dns/servers", {"https://dns.google/dns-query", "203.0.113.53"}}}},
        {"an ECH lookup", ech_lookup(host.written), "", {{tls, {{"serverName", "s.example"}}}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto document = written_after_import(to_compact_json(c.document));
      auto preview = preview_config(*app, last_id);
      if (!c.refusal.empty()) {
        // Connecting and the preview agree here, because the address is refused for its form and
        // no lookup comes into it.
        expect_refused_alike(document, preview, c.refusal);
        continue;
      }
      ASSERT_TRUE(document) << document.error().message();
      ASSERT_TRUE(preview) << preview.error().message();
      const Json previewed = parse_json(preview->xray).value();
      for (const auto& [at, written] : c.written) {
        EXPECT_EQ(document->at(Json::json_pointer(at)), written) << at;
        EXPECT_EQ(previewed.at(Json::json_pointer(at)), written) << at;
      }
    }
  }
  // The ordinary forms of the same places stay.
  Json ordinary = second_server("d2.example");
  ordinary["outbounds"][0]["streamSettings"]["xhttpSettings"] = {
      {"path", "/x"}, {"extra", {{"downloadSettings", {{"address", "d.example"}, {"port", 443}}}}}};
  ordinary["dns"] = {{"servers", {"https://dns.google/dns-query"}}};
  ordinary.at(Json::json_pointer(tls))["echConfigList"] = "s.example+https://1.1.1.1/dns-query";
  auto document = written_after_import(to_compact_json(ordinary));
  ASSERT_TRUE(document) << document.error().message();
  // The second server is outbound 2, behind the common server and the freedom outbound. Its name
  // stays in the document although connecting has looked it up.
  EXPECT_EQ(document->at("/outbounds/2/settings/servers/0/address"_json_pointer), "d2.example");
  EXPECT_EQ(document->at("/outbounds/0/streamSettings/xhttpSettings/extra/downloadSettings/address"_json_pointer),
            "d.example");
  EXPECT_EQ(document->at(Json::json_pointer(tls)).at("echConfigList"), "s.example+https://1.1.1.1/dns-query");
  EXPECT_EQ(document->at("/dns/servers"_json_pointer), Json::array({"https://dns.google/dns-query"}));
}

// A server whose name does not resolve is skipped: the core is given no name of it to look up itself (its download
// leg included), rules and balancers that name its tag stay valid, and global mode's own rule goes to the server that
// was looked up, even past a balancer that could pick the skipped one.
TEST_F(OutsideDocuments, ASkippedServerIsWrittenSoThatTheCoreCannotDialIt) {
  Json provider = Json::parse(R"({
    "outbounds": [
      {"protocol": "vless", "tag": "gone",
       "settings": {"vnext": [{"address": "nowhere.example", "port": 443,
                               "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000002", "encryption": "none"}]}]},
       "streamSettings": {"network": "xhttp", "security": "tls", "tlsSettings": {"serverName": "nowhere.example"},
                          "xhttpSettings": {"path": "/x", "extra": {"downloadSettings": {"address": "d.example",
                                                                                          "port": 443}}}}}],
    "routing": {"balancers": [{"tag": "all", "selector": ["gone", "proxy"]}],
                "rules": [{"type": "field", "domain": ["full:b.example"], "balancerTag": "all"},
                          {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"}]}
  })");
  const Json base = provider_document();
  // Appends the common server and the freedom outbound, which makes the places gone 0, proxy 1 and
  // direct 2.
  for (const Json& outbound : base.at("outbounds")) provider["outbounds"].push_back(outbound);
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global ? "global mode" : "provider mode");
    // Set for both rounds, as the second follows the first in the same app.
    app->settings_lock.lock()->routing_mode = global ? RoutingMode::Global : RoutingMode::Provider;
    app->settings_lock.lock()->telegram_via_vpn = false;
    auto document = written_after_import(to_compact_json(provider));
    ASSERT_TRUE(document) << document.error().message();
    // The whole text is searched, because the name was also the serverName of the TLS settings.
    EXPECT_EQ(document->dump().find("nowhere.example"), std::string::npos) << document->dump();
    // Replaced and not removed: the tag still exists for the rules and balancers that name it, and
    // whatever is sent there is dropped. The leg has gone together with the stream settings.
    EXPECT_EQ(document->at("outbounds").at(0), Json::parse(R"({"protocol": "blackhole", "tag": "gone"})"));
    const Json& rules = document->at("routing").at("rules");
    // The rule to the balancer is unchanged, although one of the outbounds it can pick is a
    // blackhole now.
    EXPECT_EQ(rules.at(0), provider["routing"]["rules"][0]);
    // The program's own rule for every request, in global mode only, follows the provider's two.
    EXPECT_EQ(rules.size(), global ? 3u : 2u);
    if (global) {
      // A catch-all would usually go to the document's balancer. all could pick the skipped
      // server, so the rule names proxy, the server that was looked up.
      EXPECT_EQ(rules.back(), Json::parse(R"({"type": "field", "network": "tcp,udp", "outboundTag": "proxy"})"));
    }
    // The connection itself succeeds, so this line is what tells the user that a server was left
    // out, and why.
    const auto lines = app_log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "не удалось определить IP-адрес сервера «nowhere.example»: Name or service not known — "
                        "сервер пропущен"),
              lines.end());
    // The preview looks nothing up and skips nothing.
    auto preview = preview_config(*app, last_id);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(parse_json(preview->xray).value().at("outbounds").at(0).at("tag"), "gone");
    EXPECT_EQ(parse_json(preview->xray).value().at("outbounds").at(0).at("protocol"), "vless");
  }
}

// The import keeps every server of a subscription but one the core could not read, whose refusal it names.
TEST_F(OutsideDocuments, ASubscriptionKeepsItsOtherServersWhenOneIsAtAnAddressTheCoreCannotRead) {
  // Both configurations come from the same document and differ in their name and the server's
  // address alone, so the address is what decides.
  Json unreadable = provider_document();
  unreadable["remarks"] = "zoned";
  unreadable["outbounds"][0]["settings"]["vnext"][0]["address"] = "[[::ffff:127.0.0.1%x]]";
  Json ordinary = provider_document();
  ordinary["remarks"] = "ordinary";
  orvane_test::SubscriptionPanel panel;
  // The panel answers with a JSON array of configurations. The unreadable one comes first, which
  // gives it index 0 in the log and shows that the import goes on behind it.
  panel.answer("/sub", {.body = to_compact_json(Json::array({unreadable, ordinary}))});
  orvane_test::LogCapture log("vpn_core::xray_import");
  auto imported = import_text(*app, panel.url("/sub"));
  ASSERT_TRUE(imported) << imported.error().message();
  // One unreadable entry is counted as skipped and does not turn the import into an error.
  EXPECT_EQ(imported->added, 1u);
  EXPECT_EQ(imported->skipped, 1u);
  const ProfileList profiles = app->store_lock.lock()->data().profiles;
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles.front().name, "ordinary");
  // The host is named as the core reads it, with the outer brackets gone, and the entry is given
  // by its index and not by its name.
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "конфиг из подписки пропущен err=не удалось разобрать ссылку на сервер: адрес сервера "
                                "«[::ffff:127.0.0.1%x]» ядро не сможет прочитать как IP-адрес или имя index=0"});
}

// A share link whose server the core could not read is refused at the import, with the same reason.
TEST_F(OutsideDocuments, ALinkAtAnAddressTheCoreCannotReadIsRefusedAtTheImport) {
  // The fields of such a link are JSON in base64, so the host arrives exactly as written. In the
  // authority of a URL its space, slash or brackets would be read by the URL parser first.
  const auto vmess = [](const std::string& address) {
    const Json fields = {
        {"v", "2"},    {"ps", "m"}, {"add", address}, {"port", "443"}, {"id", "c2f3e4d5-0000-4000-8000-000000000001"},
        {"net", "tcp"}};
    return "vmess://" + encode_base64(to_compact_json(fields), Base64Alphabet::Standard, true);
  };
  for (const UnreadableHost& host : kUnreadableHosts) {
    SCOPED_TRACE(host.written);
    auto imported = import_text(*app, vmess(host.written));
    ASSERT_FALSE(imported);
    // Ends without the words that the profile is not started: that ending belongs to the refusal
    // at connect, and here no profile has come into being.
    EXPECT_EQ(imported.error().message(), "не удалось разобрать ссылку на сервер: адрес сервера «" + host.read +
                                              "» ядро не сможет прочитать как IP-адрес или имя");
  }
  // The same builder with an ordinary name is accepted, so the refusals above are due to the hosts
  // and not to the form of the link.
  EXPECT_TRUE(import_text(*app, vmess("d2.example")));
}

// server is host and port as the program writes them, with brackets around an IPv6 address;
// inbound is SOCKS or HTTP, after the inbound whose port was hit.
std::string own_port_refusal(const std::string& server, const char* inbound) {
  return "сервер «" + server + "» — это вход самой программы (порт " + inbound +
         " из настроек): каждый запрос возвращался бы в ядро по кругу — такой конфиг не запускается";
}

// A server at the program's own SOCKS or HTTP inbound: every request would come back into the core.
TEST_F(OutsideDocuments, AServerAtTheProgramsOwnPortIsRefused) {
  const std::string socks = std::to_string(socks_port.port());
  const std::string http = std::to_string(http_port.port());
  // A port that belongs to neither inbound. The same loopback address with it is accepted, which
  // shows that address and port have to match together.
  const std::string other = std::to_string(closed_check_port.port());
  // The second server of a template (the import names the profile after the first); a share link.
  const auto second_server = [](const std::string& address, const std::string& port) {
    Json document = provider_document();
    document["outbounds"].push_back(Json::parse(R"({"protocol": "trojan", "tag": "own", "settings": {"servers":
        [{"address": ")" + address + R"(", "port": )" +
                                                port + R"(, "password": "p"}]}})"));
    return to_compact_json(document);
  };
  const auto link = [](const std::string& host, const std::string& port) {
    return "trojan://p@" + host + ":" + port + "?security=tls&sni=s.example#own";
  };
  // The same with the document's own dns.hosts.
  const auto with_hosts = [&](const std::string& address, const std::string& port, const char* hosts) {
    // Parses the finished document once more to add the hosts, so the second server is the same as
    // in the cases without them.
    Json document = Json::parse(second_server(address, port));
    document["dns"] = {{"hosts", Json::parse(hosts)}};
    return to_compact_json(document);
  };
  // A flat address of the settings, which the core dials instead of the list beside it.
  const auto flat_server = [](const std::string& address, const std::string& port) {
    Json document = provider_document();
    document["outbounds"].push_back(Json::parse(R"({"protocol": "trojan", "tag": "own", "settings": {"servers":
        [{"address": "203.0.113.9", "port": 443, "password": "p"}], "password": "p"}})"));
    document["outbounds"].back()["settings"]["address"] = address;
    // The settings take the port as a number, while the cases hand it over as text.
    document["outbounds"].back()["settings"]["port"] = std::stoi(port);
    return to_compact_json(document);
  };
  struct Case {
    std::string text;
    // The refusal at connect and preview; none: the document is written.
    std::string refusal;
    // Connecting refuses a link at an address that stands for no server first.
    bool placeholder = false;
  };
  const Case cases[] = {
      {second_server("127.0.0.1", socks), own_port_refusal("127.0.0.1:" + socks, "SOCKS")},
      {second_server("127.0.0.2", http), own_port_refusal("127.0.0.2:" + http, "HTTP")},
      {second_server("[::1]", http), own_port_refusal("[::1]:" + http, "HTTP")},
      {second_server("::ffff:127.0.0.1", socks), own_port_refusal("[::ffff:127.0.0.1]:" + socks, "SOCKS")},
      {second_server("LOCALHOST.", socks), own_port_refusal("LOCALHOST.:" + socks, "SOCKS")},
      {second_server("localhost", http), own_port_refusal("localhost:" + http, "HTTP")},
      {second_server("127.0.0.1", other), ""},
      // As the core reads an address: the brackets first, then the white space.
      {second_server("[ 127.0.0.1 ]", socks), own_port_refusal("127.0.0.1:" + socks, "SOCKS")},
      {second_server("[\\u00a0::1\\t]", http), own_port_refusal("[::1]:" + http, "HTTP")},
      // A name in brackets, which Go's dialer splits off as it splits an IPv6 address.
      {second_server(" [127.0.0.1] ", socks), own_port_refusal("[127.0.0.1]:" + socks, "SOCKS")},
      // A zone the core's IP reader stops at, after one pair of brackets: a name to the core, 127.0.0.1 to Go's
      // dialler.
      {second_server("[[::ffff:127.0.0.1%x]]", socks), unreadable_refusal("адрес сервера", "[::ffff:127.0.0.1%x]")},
      {flat_server("127.0.0.1", socks), own_port_refusal("127.0.0.1:" + socks, "SOCKS")},
      {flat_server("203.0.113.10", socks), ""},
      // As the core answers from the document's own hosts.
      {with_hosts("srv.example", socks, R"({"srv.example": "hop.example", "hop.example": "127.0.0.1"})"),
       own_port_refusal("srv.example:" + socks, "SOCKS")},
      {with_hosts("srv.example", http, R"({"srv.example": "203.0.113.9", "regexp:^srv\\.": "127.0.0.1"})"),
       own_port_refusal("srv.example:" + http, "HTTP")},
      {with_hosts("srv.example", socks, R"({"regexp:(": "127.0.0.1"})"),
       own_port_refusal("srv.example:" + socks, "SOCKS")},
      {with_hosts("srv.example", socks, R"({"srv.example": "203.0.113.9"})"), ""},
      {link("127.0.0.1", socks), own_port_refusal("127.0.0.1:" + socks, "SOCKS"), true},
      {link("[::1]", socks), own_port_refusal("[::1]:" + socks, "SOCKS"), true},
      {link("LOCALHOST.", http), own_port_refusal("LOCALHOST.:" + http, "HTTP")},
      // A link's host is kept as the URL parser writes it.
      {link("[::ffff:127.0.0.1]", http), own_port_refusal("[::ffff:7f00:1]:" + http, "HTTP")},
      {link("[::ffff:127.0.0.1]", other), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto document = written_after_import(c.text);
    auto preview = preview_config(*app, last_id);
    // An empty refusal stands for a document that both calls accept; the preview is asked even
    // when the connection failed, as last_id is set by then.
    if (c.refusal.empty()) {
      ASSERT_TRUE(document) << document.error().message();
      EXPECT_TRUE(preview) << preview.error().message();
      continue;
    }
    ASSERT_FALSE(document);
    EXPECT_TRUE(document.error().is<errors::UnusableProfile>());
    // Connecting answers these links with another message, so only the type of its error is
    // compared. The preview below has to give the expected text in every case.
    if (!c.placeholder) {
      EXPECT_EQ(document.error().message(), c.refusal);
    }
    EXPECT_FALSE(std::filesystem::exists(xray_config_path(app->data_dir)));
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), c.refusal);
  }
}

TEST_F(OutsideDocuments, ALinksXhttpExtraWithAnEnvironmentValueIsRefused) {
  // The program writes a link's document itself, but the extra comes from outside and is searched
  // as well. The refusal counts the place from the root of the written document, outbounds[0], and
  // not from the extra.
  const Json extra = Json::parse(R"({"downloadSettings": {"address": "env:USERNAME", "port": 443}})");
  const std::string refusal =
      environment_refusal("env:USERNAME", "outbounds[0].streamSettings.xhttpSettings.extra.downloadSettings.address");
  auto document = written_after_import(xhttp_link(extra, false));
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message(), refusal);
  auto preview = preview_config(*app, last_id);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message(), refusal);
}

TEST_F(OutsideDocuments, WhatWentIsLoggedOncePerDocumentByPlace) {
  orvane_test::LogCapture log("vpn_core::xray_config");
  // Finds of several kinds in one document. In the hosts, a lone local answer goes together with
  // its name, while a local one beside a public one goes alone and is named by its index.
  auto document = written_after_import(to_compact_json(with_inserts({
      {"", "API", R"({"listen": "0.0.0.0:10085"})"},
      {"", "Log", R"({"error": "/tmp/x/err.log"})"},
      {"/outbounds/0/streamSettings/tlsSettings", "masterKeyLog", R"("/tmp/k.log")"},
      {"/outbounds/1/settings", "redirect", R"("127.0.0.1:22")"},
      {"", "dns", R"({"hosts": {"router.example": "192.168.1.1", "two.example": ["203.0.113.2", "10.0.0.2"]}})"},
  })));
  ASSERT_TRUE(document) << document.error().message();
  // All places stand in one message, in the provider's spelling and without their values. Their
  // order is part of the expectation: API comes first and Log last.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"конфиг провайдера: удалены ключи API, outbounds[0].streamSettings.tlsSettings."
                                     "masterKeyLog, outbounds[1].settings.redirect, dns.hosts.router.example, "
                                     "dns.hosts.two.example[1], Log"});
}

}  // namespace
}  // namespace vpn_core
