#include "core/base/idna.h"

#include <idn2.h>

#include "core/base/text.h"

namespace vpn_core {
namespace {

bool needs_idna(std::string_view label) {
  for (const char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return label.size() >= 4 && equals_ignoring_ascii_case(label.substr(0, 4), "xn--");
}

std::optional<std::string> lookup(const std::string& label, int flags) {
  char* converted = nullptr;
  const int status =
      idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), reinterpret_cast<uint8_t**>(&converted), flags);
  if (status != IDN2_OK) return std::nullopt;
  std::string result(converted);
  idn2_free(converted);
  return result;
}

// The four characters that transitional processing maps differently: ß, final sigma, ZWNJ and ZWJ.
bool has_deviation_character(std::string_view label) {
  for (const std::string_view deviation : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"}) {
    if (label.find(deviation) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  // libidn2 reads C strings; a NUL would cut the label short (and is refused in a host anyway).
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(label);
  if (auto result = lookup(text, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT)) return result;
  // libidn2's non-transitional mode also applies IDNA2008's stricter tables, which refuse labels that browsers
  // accept (emoji, for one). Its transitional mode does not, and gives the same result wherever no deviation
  // character is involved; where one is, the label is refused rather than mapped the transitional way.
  if (has_deviation_character(label)) return std::nullopt;
  return lookup(text, IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  result.reserve(domain.size());
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (start > 0) result += '.';
    if (needs_idna(label)) {
      const auto converted = label_to_ascii(label);
      if (!converted) return std::nullopt;
      result += *converted;
    } else {
      result += ascii_lower(label);
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace vpn_core
