// Any response headers of a subscription panel: read leniently, never a crash. The input is split into
// "name: value" lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/import/subscription_headers.h"
#include "fuzz/fuzz_support.h"

namespace {

// Input lines without a colon take these names in rotation, so a reader can be reached without the
// input spelling its header name.
constexpr std::string_view kNames[] = {"profile-title",
                                       "subscription-userinfo",
                                       "profile-update-interval",
                                       "support-url",
                                       "profile-web-page-url",
                                       "announce",
                                       "subscription-refill-date",
                                       "x-hwid-active"};

// Absent text passes, but text that is present must be non-empty, valid UTF-8 and at most one
// character over max_chars.
bool text_ok(const std::optional<std::string>& text, std::size_t max_chars) {
  if (!text) return true;
  if (text->empty() || !vpn_core::is_valid_utf8(*text)) return false;
  std::size_t chars = 0;
  // Counts code points by skipping continuation bytes (10xxxxxx): the two bytes C3 A9 add 1, not
  // 2.
  for (unsigned char c : *text) chars += (c & 0xC0) != 0x80;
  return chars <= max_chars + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = orvane_fuzz::input_text(data, size);
  vpn_core::ResponseHeaders headers;
  // Advances only on lines without a colon, so the ninth such line gets the first name again.
  std::size_t line_number = 0;
  while (!input.empty()) {
    const auto newline = input.find('\n');
    const std::string_view line = input.substr(0, newline);
    // The last line may lack a line feed; npos + 1 wraps to 0, which would keep the whole input
    // and loop forever.
    input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      // A line without a name goes to the headers in turn, so that every reader gets raw bytes.
      headers.emplace_back(std::string(kNames[line_number++ % std::size(kNames)]), std::string(line));
    } else {
      // Only the first colon splits: "a: b:c" gives the name "a" and the value " b:c", leading
      // space kept.
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
  }
  const auto metadata = vpn_core::read_subscription_headers(headers);
  if (!text_ok(metadata.title, vpn_core::kTitleMaxChars)) std::abort();
  if (!text_ok(metadata.announce, vpn_core::kAnnounceMaxChars)) std::abort();
  if (metadata.traffic && metadata.traffic->total >= (std::uint64_t{1} << 50)) std::abort();
  // An absent value does not equal 0u, so only a zero that was actually reported aborts.
  if (metadata.update_interval_hours == 0u || metadata.refill_at == 0u) std::abort();
  return 0;
}
