#pragma once
// Lower-case hexadecimal digits of bytes, the form in which the child program reports text to the tests, so that
// no line ending or code page of the pipe can change it. Header only: the child program shares it.

#include <string>
#include <string_view>

namespace platform_test {

inline std::string hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xf]);
  }
  return out;
}

inline std::string unhex(std::string_view digits) {
  std::string out;
  for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(digits.substr(at, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace platform_test
