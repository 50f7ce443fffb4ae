#include "core/import/link_url.h"

namespace vpn_core {
namespace {

// The URL parser gives no reason for a refusal, so the text names the usual ones.
constexpr const char* kNotAUrl =
    "некорректный адрес: ссылка не разбирается как URL (недопустимый символ, порт больше 65535 или неверный "
    "IPv6-адрес)";

}  // namespace

Result<LinkUrl> parse_link_url(std::string_view link) {
  auto url = parse_url(link);
  if (!url) return std::unexpected(errors::ProfileParse{kNotAUrl});
  if (!url->host || url->host->empty()) return std::unexpected(errors::ProfileParse{"в ссылке нет адреса сервера"});
  LinkUrl parsed{std::move(*url), {}, {}};
  parsed.address = std::string(trim_brackets(*parsed.url.host));
  if (parsed.url.query) parsed.params = link_query_params(*parsed.url.query);
  return parsed;
}

}  // namespace vpn_core
