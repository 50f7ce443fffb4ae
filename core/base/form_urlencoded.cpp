#include "core/base/form_urlencoded.h"

#include "core/base/percent_encoding.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

std::string decode_component(std::string_view bytes) {
  std::string spaced(bytes);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return to_valid_utf8(percent_decode(spaced));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t ampersand = query.find('&');
    const std::string_view piece = query.substr(0, ampersand);
    query.remove_prefix(ampersand == std::string_view::npos ? query.size() : ampersand + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    const std::string_view name = piece.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : piece.substr(equals + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

}  // namespace vpn_core
