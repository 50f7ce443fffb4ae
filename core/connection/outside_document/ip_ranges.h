#pragma once
// Address ranges as routing rules and probes name them: CIDR texts ("10.0.0.0/8", "::/0") and single addresses.

#include <optional>
#include <string_view>
#include <vector>

#include "core/base/ip_address.h"

namespace vpn_core {

struct Cidr {
  IpAddress network;
  unsigned prefix = 0;
};

// "address/prefix" with a decimal prefix; none for anything else.
std::optional<Cidr> parse_cidr(std::string_view text);

// Whether the address lies in the range (of the same family).
bool in_range(const IpAddress& address, const Cidr& range);

// A range or a single address; none for other entries, such as the names of geoip lists.
std::optional<Cidr> parse_range_entry(std::string_view text);

// Whether the entries' ranges together hold every IPv4 and every IPv6 address. Entries that are no range count for
// nothing.
bool ranges_cover_every_address(const std::vector<std::string_view>& entries);

}  // namespace vpn_core
