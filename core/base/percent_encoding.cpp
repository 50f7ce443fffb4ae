#include "core/base/percent_encoding.h"

#include <array>
#include <cstring>

#include "core/base/hex.h"

namespace vpn_core {
namespace {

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
  out += '%';
  append_hex_byte(out, value, kUpperHexDigits);
}

std::string percent_encode(std::string_view bytes, PercentEncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) append_percent_encoded(out, byte, set);
  return out;
}

void append_percent_decoded(std::string& out, std::string_view text, bool plus_as_space) {
  const std::size_t start = out.size();
  // Decoding never lengthens; the buffer is cut to what was written.
  out.resize_and_overwrite(start + text.size(), [&](char* buffer, std::size_t) {
    const char* in = text.data();
    const char* const end = in + text.size();
    char* write = buffer + start;
    while (in != end) {
      // Copy up to the next "%" (or "+") in one go.
      const char* run_end = end;
      if (plus_as_space) {
        run_end = in;
        while (run_end != end && *run_end != '%' && *run_end != '+') ++run_end;
      } else if (const void* percent = std::memchr(in, '%', static_cast<std::size_t>(end - in))) {
        run_end = static_cast<const char*>(percent);
      }
      std::memcpy(write, in, static_cast<std::size_t>(run_end - in));
      write += run_end - in;
      in = run_end;
      // Then a stretch of "%XX" and "+" (names are often nothing else).
      while (in != end && (*in == '%' || (plus_as_space && *in == '+'))) {
        const int high = *in == '%' && end - in > 2 ? hex_digit_value(in[1]) : -1;
        const int low = high >= 0 ? hex_digit_value(in[2]) : -1;
        if (low < 0) {
          *write++ = *in == '+' ? ' ' : *in;
          ++in;
          continue;
        }
        *write++ = static_cast<char>(high << 4 | low);
        in += 3;
      }
    }
    return static_cast<std::size_t>(write - buffer);
  });
}

std::string percent_decode(std::string_view text) {
  std::string out;
  append_percent_decoded(out, text);
  return out;
}

}  // namespace vpn_core
