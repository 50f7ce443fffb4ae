#pragma once
// The application/x-www-form-urlencoded parser of the URL Standard, as used on URL queries.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vpn_core {

// Splits on "&" (skipping empty pieces), splits each piece at its first "=", turns "+" into a space, percent-decodes
// and replaces ill-formed UTF-8 with U+FFFD. The input is a query without its "?", which is not stripped here.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// One name or value of a pair decoded by those rules and appended to `out`.
void append_form_decoded(std::string& out, std::string_view component);

}  // namespace vpn_core
