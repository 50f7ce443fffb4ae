// Any bytes may reach parse_url. A parsed URL must serialize to an href that parses back to the same URL (the
// standard's serializer and parser agree), and its query must go through the form parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/url.h"
#include "fuzz/fuzz_support.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& href) {
  std::fprintf(stderr, "url_fuzz: %s: %s\n", what, href.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = orvane_fuzz::input_text(data, size);
  const auto url = vpn_core::parse_url(input);
  if (!url) return 0;
  const std::string href = url->href();
  const auto reparsed = vpn_core::parse_url(href);
  if (!reparsed) fail("the href does not parse", href);
  if (reparsed->href() != href) fail("the href changes when parsed again", href + " -> " + reparsed->href());
  if (*reparsed != *url) fail("the href parses to a different URL", href);
  if (url->query) vpn_core::parse_form_urlencoded(*url->query);
  return 0;
}
