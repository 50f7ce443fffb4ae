#include "core/base/go_address.h"

#include "core/base/text.h"

namespace vpn_core {

std::string_view core_address_text(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // Trimming a text that begins and ends with a letter or digit changes nothing.
  return trim_whitespace(text);
}

}  // namespace vpn_core
