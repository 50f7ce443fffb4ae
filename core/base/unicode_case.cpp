#include "core/base/unicode_case.h"

namespace vpn_core {
namespace {

// Decodes one UTF-8 sequence at text[index]; returns its length, 0 for an ill-formed start.
std::size_t decode(std::string_view text, std::size_t index, char32_t& code_point) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(index);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || index + length > text.size()) return 0;
  code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t offset = 1; offset < length; ++offset) {
    if ((byte(index + offset) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(index + offset) & 0x3F);
  }
  return length;
}

void encode(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

}  // namespace

char32_t unicode_lower(char32_t c) {
  if (in(c, U'A', U'Z')) return c + 0x20;
  if (in(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;           // Latin-1 capitals
  if (in(c, 0x100, 0x137) || in(c, 0x14A, 0x177)) return c | 1;  // Latin Extended-A pairs
  if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) return (c & 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (in(c, 0x388, 0x38A)) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (in(c, 0x38E, 0x38F)) return c + 0x3F;
  if (in(c, 0x391, 0x3AB) && c != 0x3A2) return c + 0x20;  // Greek capitals
  if (in(c, 0x400, 0x40F)) return c + 0x50;                // Cyrillic Ѐ..Џ
  if (in(c, 0x410, 0x42F)) return c + 0x20;                // Cyrillic А..Я
  if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) return c | 1;
  if (c == 0x4C0) return 0x4CF;
  if (in(c, 0x4C1, 0x4CE)) return (c & 1) ? c + 1 : c;
  return c;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    char32_t code_point = 0;
    std::size_t length = decode(text, index, code_point);
    if (length == 0) {
      out.push_back(text[index++]);
      continue;
    }
    encode(unicode_lower(code_point), out);
    index += length;
  }
  return out;
}

}  // namespace vpn_core
