#pragma once
// Address ranges as routing rules and probes name them: CIDR texts ("10.0.0.0/8", "::/0") and single addresses.

#include <optional>
#include <string>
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

// An entry of a rule's "ip" or "sourceIP" list as the core reads it: a range or an address (read as ParseAddress
// reads it, so "[::]/0" is "::/0"), or a list ("geoip:CODE",
// "ext:FILE:CODE"), reversed once for every "!" before it and, in a list, before its code. "geoip:private" is the
// program's own PRIVATE_IP_RANGES; other lists are sets the program does not know.
struct AddressListEntry {
  bool reversed = false;
  std::vector<Cidr> ranges;
  // The unknown list's name with its code in lower case; empty for ranges.
  std::string list;
};

// None for an entry the core refuses.
std::optional<AddressListEntry> parse_address_list_entry(std::string_view text);

// Whether the entries together take every public address (each one outside PRIVATE_IP_RANGES), of IPv4 and IPv6.
// An unknown list counts for no address, unless it is named both plain and reversed.
bool takes_every_public_address(const std::vector<AddressListEntry>& entries);

// Whether the entries, none of them reversed, take only part of the public IPv4 addresses and only part of the
// public IPv6 ones. A list ("geoip:CODE", ...) counts for no address, and an IPv4-mapped IPv6 range for the IPv4
// addresses as well, since the core's matchers read a mapped address as IPv4.
bool leaves_out_public_addresses_of_each_family(const std::vector<AddressListEntry>& entries);

// Whether one of the entries takes the address; none when only an unknown list could.
std::optional<bool> takes_address(const std::vector<AddressListEntry>& entries, const IpAddress& address);

}  // namespace vpn_core
