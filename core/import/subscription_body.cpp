#include "core/import/subscription_body.h"

#include <algorithm>
#include <string>

#include "core/base/base64.h"
#include "core/base/char_prefix.h"
#include "core/base/json.h"
#include "core/base/json_comments.h"
#include "core/base/log.h"
#include "core/base/skip_log.h"
#include "core/base/text.h"
#include "core/import/import_errors.h"
#include "core/import/share_link.h"
#include "core/import/xray_import.h"
#include "core/storage/profile_list.h"

namespace vpn_core {
namespace {

constexpr std::size_t kHtmlProbeChars = 512;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view normalised(std::string_view text) {
  text = trim_whitespace(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return trim_whitespace(text);
}

bool looks_like_html(std::string_view text) {
  const std::string head = ascii_lower(first_chars(text, kHtmlProbeChars));
  return head.starts_with("<!doctype") || head.find("<html") != std::string::npos;
}

// sing-box outbounds name their protocol in "type"; Xray ones in "protocol".
bool is_sing_box_document(const Json& value) {
  if (!value.is_object()) return false;
  const auto outbounds = value.find("outbounds");
  if (outbounds == value.end() || !outbounds->is_array()) return false;
  for (const Json& outbound : *outbounds) {
    if (outbound.is_object() && outbound.contains("type") && !outbound.contains("protocol")) return true;
  }
  return false;
}

// The line's text before "://", as written, for the log.
std::string_view written_scheme(std::string_view line) {
  const auto separator = line.find("://");
  return separator == std::string_view::npos ? std::string_view("?") : line.substr(0, separator);
}

}  // namespace

ImportedProfiles parse_link_lines(std::string_view text) {
  ImportedProfiles result;
  // Room for a server from every line that names a link scheme, made once: a profile is about a kilobyte, and a
  // list that grew would write each one more than once into fresh memory. A store that takes the list over keeps
  // the room for the links added after it.
  std::size_t candidates = 0;
  for_each_trimmed_line(text, [&](std::string_view line) { candidates += has_share_link_scheme(line) ? 1 : 0; });
  reserve_profiles(result.profiles, candidates);
  SkipLog skips("vpn_core::subscription", "строки подписки пропущены");
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.starts_with('#') || line.starts_with("//")) return;
    auto parsed = parse_share_link(line);
    if (parsed) {
      result.profiles.push_back(std::move(parsed->profile));
      return;
    }
    if (skips.count_one()) {
      log::target("vpn_core::subscription")
          ->warn("строка подписки пропущена err={} scheme={}", parsed.error().message(),
                 quoted_input(written_scheme(line)));
    }
    result.skip(std::move(parsed).error());
  });
  skips.log_the_rest();
  return result;
}

Result<ImportedProfiles> parse_subscription_body(std::string_view bytes) {
  // Well-formed text, the usual case, is read where it stands.
  std::string repaired;
  std::string_view text = bytes;
  if (!is_valid_utf8(bytes)) {
    repaired = to_valid_utf8(bytes);
    text = repaired;
  }
  text = normalised(text);
  if (text.empty()) return ImportedProfiles{};
  if (looks_like_html(text)) {
    return std::unexpected(
        subscription_refusal("по ссылке открылась веб-страница, а не подписка — скопируйте ссылку на "
                             "подписку из личного кабинета или бота провайдера"));
  }
  if (looks_like_json_document(text)) {
    auto value = parse_json_with_comments(text);
    if (!value) {
      return std::unexpected(subscription_refusal("ответ похож на JSON, но не читается: " + value.error().text()));
    }
    if (is_sing_box_document(*value)) {
      return std::unexpected(
          subscription_refusal("панель прислала конфиг sing-box; Orvane понимает список ссылок или JSON-конфиги Xray"));
    }
    return import_xray_json(*value);
  }
  if (text.find("proxies:") != std::string_view::npos && text.find("server:") != std::string_view::npos) {
    return std::unexpected(subscription_refusal(
        "панель прислала конфиг Clash/Mihomo; Orvane понимает список ссылок или JSON-конфиги Xray"));
  }
  if (text.find("://") != std::string_view::npos) return parse_link_lines(text);
  if (auto decoded = decode_base64_text(text)) {
    const std::string decoded_text = to_valid_utf8(*decoded);
    if (decoded_text.find("://") != std::string::npos) return parse_link_lines(decoded_text);
  }
  return std::unexpected(subscription_refusal("не удалось распознать формат подписки"));
}

}  // namespace vpn_core
