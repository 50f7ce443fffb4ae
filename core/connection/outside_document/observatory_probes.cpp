/*
 * Walks each spelling of the observatory section and treats its two probe settings differently: an
 * address that fails the check is erased, so the core falls back to its default, while an interval
 * that fails is overwritten in place. Erased keys go to the caller's RemovedKeys. Overwritten ones
 * are gathered across all sections and logged here in one warning.
 */
#include "core/connection/outside_document/observatory_probes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/go_duration.h"
#include "core/base/go_json_keys.h"
#include "core/base/go_url.h"
#include "core/base/log.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

bool is_sound_probe_url(const Json& value) {
  return value.is_string() && is_go_http_url(value.get_ref<const std::string&>());
}

// A duration is parsed to nanoseconds and compared with one second, so "500ms" (500,000,000) fails
// and "1s" passes; text that doesn't parse fails like a value that is not text.
bool is_sound_interval(const Json& value) {
  if (!value.is_string()) return false;
  const auto nanoseconds = parse_go_duration(value.get_ref<const std::string&>());
  return nanoseconds && *nanoseconds >= kSecond;
}

}  // namespace

void keep_probes_sound(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  std::vector<std::string> raised;
  for (const std::string& observatory_key : field_keys(document, "observatory")) {
    Json& observatory = document[observatory_key];
    if (!observatory.is_object()) continue;
    for (const std::string& key : field_keys(observatory, "probeURL")) {
      if (is_sound_probe_url(observatory[key])) continue;
      // Erasing is possible inside the loop because it walks a list of key names, not the object
      // itself.
      observatory.erase(key);
      removed.add(member_place(observatory_key, key));
    }
    for (const std::string& key : field_keys(observatory, "probeInterval")) {
      if (is_sound_interval(observatory[key])) continue;
      observatory[key] = kDefaultProbeInterval;
      raised.push_back(member_place(observatory_key, key));
    }
  }
  // Raised intervals are still present in the document, so they are not added to `removed` and
  // need this warning of their own.
  if (raised.empty()) return;
  log::target(kXrayConfigLogTarget)
      ->warn("конфиг провайдера: интервал проверки серверов меньше секунды или не читается ядром, поставлен {}: {}",
             kDefaultProbeInterval, fmt::join(raised, ", "));
}

}  // namespace vpn_core
