#pragma once
// A document's own dns.hosts as the core answers a name from them, before it asks any server
// (app/dns/hosts.go): every entry whose key covers the name answers, and their values are joined. A plain key or
// "full:" names the name itself, "domain:" the name or a parent of it, "keyword:" a part of it, "regexp:" a Go
// pattern found anywhere in it, "dotless:" a name without a dot (holding the text after it); letter case aside.
// An entry's value is an address or a list of them; a list holding a name stands for its first name alone. When the
// joined answer is one name the core asks again for that name, up to 5 more times, and a chain that ends in a name
// leaves that name to its DNS servers; any other answer is its IP addresses. Read once, so that asking for many
// names costs no more than the names and the keyword and pattern keys.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/go_regexp.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"

namespace vpn_core {

// What the core's lookup of a name gives from the hosts.
struct HostsAnswer {
  // The addresses the core dials; none when the chain ends in a name, or when the entries give no address.
  std::vector<IpAddress> addresses;
  // The name the chain ends in, which the core then asks its DNS servers for.
  std::optional<std::string> name;
  bool operator==(const HostsAnswer&) const = default;
};

// Whose answer is asked for: the core's own, or that of a server or a download leg, for which an entry the
// program cannot judge (a geosite: or ext: list, a pattern that does not compile) counts as covering the name when it
// gives an address of the user's machine or network.
enum class Unjudged { Ignored, CountWhenLocal };

class DocumentHosts {
 public:
  explicit DocumentHosts(const Json& document);

  // None when no entry covers the name (the core then asks its DNS servers for the name itself).
  std::optional<HostsAnswer> answer(std::string_view name, Unjudged unjudged = Unjudged::Ignored) const;

 private:
  // One entry's value as the core keeps it: its addresses, or the one name it stands for.
  struct Value {
    std::vector<IpAddress> addresses;
    std::optional<std::string> name;
  };
  using Values = std::vector<const Value*>;

  std::optional<HostsAnswer> lookup(std::string_view name, int hops_left, Unjudged unjudged) const;
  void add_matches(std::string_view name, Values& values) const;

  std::vector<Value> values_;
  std::unordered_map<std::string, std::vector<std::size_t>> names_;
  std::unordered_map<std::string, std::vector<std::size_t>> domains_;
  std::vector<std::pair<std::string, std::size_t>> keywords_;
  std::vector<std::pair<GoRegexp, std::size_t>> patterns_;
  // "dotless:" texts (the empty one takes every name without a dot).
  std::vector<std::pair<std::string, std::size_t>> dotless_;
  std::vector<std::size_t> unjudged_local_;
};

}  // namespace vpn_core
