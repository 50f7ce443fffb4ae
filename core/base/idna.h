#pragma once
// Domain names to their ASCII form (UTS #46 through libidn2), the way the URL Standard's host parser needs it.

#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

// Label by label (on "."): a label of plain ASCII that does not start with "xn--" is only lower-cased; any other label
// goes through libidn2, non-transitional first and transitional when that refuses it (unless the label holds one of
// the characters the two modes map differently). nullopt when a label is refused or the result is empty. The input
// must be valid UTF-8.
//
// libidn2 checks such labels by IDNA2008's rules, stricter than the URL Standard's: a non-ASCII label that also holds
// ASCII punctuation ("é(", "é$") or starts or ends with "-" is refused here although browsers accept it.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vpn_core
