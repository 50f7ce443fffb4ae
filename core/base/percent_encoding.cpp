#include "core/base/percent_encoding.h"

namespace vpn_core {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The printable ASCII characters that each set adds to the C0 control set. The path set is Node 20's (its URL
// parser, ada 2.9): later revisions of the standard add "^" to it.
std::string_view printable_members(PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::C0Control:
      return "";
    case PercentEncodeSet::Fragment:
      return " \"<>`";
    case PercentEncodeSet::Query:
      return " \"#<>";
    case PercentEncodeSet::SpecialQuery:
      return " \"#<>'";
    case PercentEncodeSet::Path:
      return " \"#<>?`{}";
    case PercentEncodeSet::Userinfo:
      return " \"#<>?`{}/:;=@[\\]^|";
  }
  return "";
}

}  // namespace

bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  return printable_members(set).find(static_cast<char>(byte)) != std::string_view::npos;
}

void append_percent_encoded(std::string& out, char byte, PercentEncodeSet set) {
  const auto value = static_cast<unsigned char>(byte);
  if (!is_in_percent_encode_set(value, set)) {
    out += byte;
    return;
  }
  constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[value >> 4];
  out += digits[value & 0xF];
}

std::string percent_encode(std::string_view bytes, PercentEncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) append_percent_encoded(out, byte, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

}  // namespace vpn_core
