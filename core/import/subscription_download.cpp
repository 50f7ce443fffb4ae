/*
 * Asks a provider's panel for a subscription and turns the answer into servers.
 * download_subscription runs request_and_read on the address and, where its conditions hold, a
 * second time on the JSON address; each run sends one request, judges the head of the answer and
 * only then parses the body. Failures leave through Result at the step where they occur, except
 * those of the second run, which the first answer outlives. No state is kept between calls.
 */
#include "core/import/subscription_download.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "core/import/import_errors.h"
#include "core/import/subscription_body.h"

namespace vpn_core {
namespace {

constexpr std::string_view kDeviceLimitText =
    "достигнут лимит устройств для этой подписки — отвяжите старое устройство в личном кабинете или у провайдера";

// Successful answers and failed transfers both carry HttpHeaders; this copy lets check_answer
// treat them alike.
ResponseHeaders response_headers(const HttpHeaders& headers) {
  ResponseHeaders result;
  result.reserve(headers.size());
  for (const HttpHeader& header : headers) result.emplace_back(header.name, header.value);
  return result;
}

bool device_limit_reached(const ResponseHeaders& headers) {
  for (const std::string_view name : {"x-hwid-max-devices-reached", "x-hwid-limit"}) {
    const auto value = header_text(headers, name);
    if (value && equals_ignoring_ascii_case(*value, "true")) return true;
  }
  return false;
}

// Called for statuses outside 200-299 only. A code without advice of its own, such as 418, ends in
// the last line; 502 counts as a passing outage.
std::string status_text(int status) {
  if (status == 401 || status == 403) {
    return fmt::format("панель отказала в доступе (код {}) — проверьте, что подписка активна", status);
  }
  if (status == 404) return "подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру";
  if (status == 429) return "слишком много запросов к панели — попробуйте через пару минут";
  if (status >= 500 && status <= 599) return fmt::format("панель подписок временно недоступна (код {})", status);
  return fmt::format("панель ответила кодом {}", status);
}

// What the panel's answer says before its body counts: the device limit, then the status.
Result<void> check_answer(int status, const ResponseHeaders& headers) {
  // Even an answer with status 200 is refused here, and a 403 with such a header speaks of devices
  // rather than of access.
  if (device_limit_reached(headers)) return std::unexpected(subscription_refusal(std::string(kDeviceLimitText)));
  if (status < 200 || status > 299) return std::unexpected(subscription_refusal(status_text(status)));
  return {};
}

// A Network error, so fetch_subscription tries the direct route after it. The limit of 8388608
// bytes is shown as 8; the division drops any fraction.
CoreError body_too_large() {
  return errors::Network{fmt::format("ответ сервера больше допустимых {} МБ", kSubscriptionBodyLimit / (1024 * 1024))};
}

// A transfer that failed after the final answer's head had come (while its body was read) is judged by that head
// first, as if the body had been read chunk by chunk behind it. Heads of redirects and interim answers do not
// count.
bool failed_while_reading_body(const HttpError& error) {
  // True for 200 and 404, false for 302 and for 103.
  const bool head_of_final_answer = error.status >= 200 && (error.status < 300 || error.status >= 400);
  switch (error.kind) {
    case HttpError::Kind::Body:
    case HttpError::Kind::BodyTooLarge:
    case HttpError::Kind::TimedOut:
      return head_of_final_answer;
    default:
      return false;
  }
}

bool has_template(const std::vector<Profile>& profiles) {
  return std::ranges::any_of(profiles, [](const Profile& profile) { return profile.template_.has_value(); });
}

// The provider's message, when there is one, ends the answer, so that the refusal of a body's only entry does not
// stand in for it.
CoreError no_servers(ImportedProfiles&& read, const SubscriptionMetadata& metadata) {
  constexpr std::string_view kNoServers = "в подписке нет ни одного поддерживаемого сервера";
  const std::string provider_message = metadata.announce ? ". Сообщение провайдера: " + *metadata.announce : "";
  return no_servers_error(std::move(read), {.no_entries = kNoServers,
                                            .none_readable = kNoServers,
                                            .count_label = "пропущено записей:",
                                            .error = subscription_refusal,
                                            .postscript = provider_message});
}

// metadata may be null, which the JSON probe uses. It is filled before the body is parsed, so it
// is there even when the body is refused.
Result<ImportedProfiles> request_and_read(const HttpClient& client, const DeviceIdentity& identity,
                                          std::string_view address, SubscriptionMetadata* metadata,
                                          const std::stop_token& stop) {
  TRY_ASSIGN(SubscriptionResponse response, request_subscription(client, identity, address, stop));
  if (metadata) *metadata = std::move(response.metadata);
  return parse_subscription_body(response.body);
}

}  // namespace

HttpRequest subscription_request(const DeviceIdentity& identity, std::string address, std::stop_token stop) {
  HttpRequest request = http_get(std::move(address));
  request.stop = std::move(stop);
  request.time_limit = kSubscriptionRequestLimit;
  request.body_cap = kSubscriptionBodyLimit;
  request = with_header(std::move(request), "accept", "*/*");
  request = with_header(std::move(request), "x-hwid", identity.hwid);
  request = with_header(std::move(request), "x-device-os", identity.os_name);
  request = with_header(std::move(request), "x-device-model", identity.device_model);
  if (identity.os_version) request = with_header(std::move(request), "x-ver-os", *identity.os_version);
  return request;
}

Result<SubscriptionResponse> request_subscription(const HttpClient& client, const DeviceIdentity& identity,
                                                  std::string_view address, std::stop_token stop) {
  auto response = client.send(subscription_request(identity, std::string(address), std::move(stop)));
  if (!response) {
    HttpError& error = response.error();
    if (failed_while_reading_body(error)) {
      // A 404 whose body timed out is reported as 404, not as a timeout; TRY returns that refusal,
      // and only a good head lets the transfer's own error through.
      TRY(check_answer(error.status, response_headers(error.headers)));
      if (error.kind == HttpError::Kind::BodyTooLarge) return std::unexpected(body_too_large());
    }
    return std::unexpected(describe_http_error(error));
  }
  const ResponseHeaders headers = response_headers(response->headers);
  TRY(check_answer(response->status, headers));
  return SubscriptionResponse{read_subscription_headers(headers), std::move(response->body)};
}

std::optional<std::string> json_probe_address(std::string_view address) {
  auto url = parse_url(address);
  if (!url || (url->scheme != "https" && url->scheme != "http")) return std::nullopt;
  std::string_view path = url->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  if (path.size() >= 5 && (path.ends_with("/json") || path.ends_with("-json"))) return std::nullopt;
  // path is a view into url->path; the new string is complete before the assignment replaces what
  // it views.
  url->path = std::string(path) + "/json";
  return url->href();
}

Result<DownloadedSubscription> download_subscription(const HttpClient& client, const DeviceIdentity& identity,
                                                     std::string_view address, bool provider_configs,
                                                     std::stop_token stop) {
  DownloadedSubscription result;
  // Records the setting, not a request: it is true even when no probe follows.
  result.json_probed = provider_configs;
  TRY_ASSIGN(ImportedProfiles read, request_and_read(client, identity, address, &result.metadata, stop));

  if (has_template(read.profiles)) {
    result.format = SubscriptionFormat::XrayJson;
  } else if (const auto probe = provider_configs ? json_probe_address(address) : std::nullopt) {
    // Null keeps the metadata of the first answer. The probe has a time limit of its own, so both
    // requests together may take twice kSubscriptionRequestLimit.
    auto variant = request_and_read(client, identity, *probe, nullptr, stop);
    if (!variant) {
      log::target("vpn_core::subscription")
          ->debug("панель не отдала подписку в формате JSON err={}", variant.error().message());
    } else if (has_template(variant->profiles)) {
      // The whole reading is replaced, its skipped count included; a variant without templates is
      // dropped even if it holds servers.
      read = std::move(*variant);
      result.format = SubscriptionFormat::XrayJson;
    }
  }

  // Checked after the probe, because a first answer that parsed but held no servers can still be
  // filled by the JSON variant.
  if (read.profiles.empty()) return std::unexpected(no_servers(std::move(read), result.metadata));
  result.profiles = std::move(read.profiles);
  result.skipped = read.skipped;
  return result;
}

}  // namespace vpn_core
