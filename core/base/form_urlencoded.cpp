/*
 * Consumes a query piece by piece from the front and decodes each name and value straight into its
 * string in the result, so only ill-formed UTF-8 needs a second buffer.
 */
#include "core/base/form_urlencoded.h"

#include "core/base/percent_encoding.h"
#include "core/base/text.h"

namespace vpn_core {

void append_form_decoded(std::string& out, std::string_view component) {
  const std::size_t start = out.size();
  append_percent_decoded(out, component, true);
  const std::string_view decoded = std::string_view(out).substr(start);
  if (is_valid_utf8(decoded)) return;
  // `decoded` views the tail of `out`, so the repaired copy must exist before that tail is cut
  // off.
  std::string repaired = to_valid_utf8(decoded);
  out.resize(start);
  out += repaired;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t ampersand = query.find('&');
    const std::string_view piece = query.substr(0, ampersand);
    query.remove_prefix(ampersand == std::string_view::npos ? query.size() : ampersand + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    auto& [name, value] = pairs.emplace_back();
    append_form_decoded(name, piece.substr(0, equals));
    // "a" and "a=" both give an empty value; "a=b=c" gives "a" and "b=c".
    if (equals != std::string_view::npos) append_form_decoded(value, piece.substr(equals + 1));
  }
  return pairs;
}

}  // namespace vpn_core
