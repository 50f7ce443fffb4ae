/*
 * Deals with the lists that routing, DNS and freedom's final rules name by reference. One part
 * rewrites the private references into explicit entries, charging a byte budget so that a small
 * document cannot grow without limit. The other part only reads: a shared traversal hands each
 * text to a visitor, which either notes the databases needed or stops at the first file name that
 * is not plain.
 */
#include "core/connection/outside_document/geo_lists.h"

#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/char_prefix.h"
#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/final_rules.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {
namespace {

// The compact JSON bytes of the texts as array elements: quotes and a comma each.
std::size_t written_size(std::span<const std::string_view> texts) {
  // Two texts of 4 and 6 bytes count as 7 + 9 = 16.
  return std::accumulate(texts.begin(), texts.end(), std::size_t{0},
                         [](std::size_t sum, std::string_view text) { return sum + text.size() + 3; });
}

// Calls `visit` with every text of the value, at any depth (object keys are no texts).
template <typename Visit>
bool every_reference(const Json& value, Visit& visit) {
  if (value.is_string()) return visit(value.get_ref<const std::string&>());
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (!every_reference(element, visit)) return false;
    }
  }
  return true;
}

// Answers false as soon as the visitor does, which ends the walk. The visitor is taken by value,
// so what it finds must be kept through captured references.
template <typename Visit>
bool every_reference_of(const Json& document, Visit visit) {
  for (const char* section : {"routing", "dns"}) {
    if (const Json* value = find_field(document, section); value && !every_reference(*value, visit)) return false;
  }
  // A freedom outbound's final rules read their ip lists as routing does.
  for (const Json* rules : final_rule_lists(document)) {
    if (!every_reference(*rules, visit)) return false;
  }
  // The DNS hosts map names lists by its keys: a key "geosite:cn" or "ext:FILE:TAG" is read as a rule's list is.
  const Json* dns = find_field(document, "dns");
  // The walk over the "dns" section above has seen the values of this map but not its keys, so
  // they are visited separately.
  const Json* hosts = dns ? find_field(*dns, "hosts") : nullptr;
  if (hosts && hosts->is_object()) {
    for (auto member = hosts->begin(); member != hosts->end(); ++member) {
      if (!visit(std::string_view(member.key()))) return false;
    }
  }
  return true;
}

std::string_view without_negation(std::string_view text) {
  while (text.starts_with('!')) text.remove_prefix(1);
  return text;
}

// The FILE of "ext:FILE:TAG" and its other forms, or none for a text of another kind.
std::optional<std::string_view> asset_file(std::string_view text) {
  text = without_negation(text);
  for (std::string_view prefix : {"ext:", "ext-ip:", "ext-domain:", "ext-site:"}) {
    if (!text.starts_with(prefix)) continue;
    std::string_view rest = text.substr(prefix.size());
    // The last colon parts file from tag: "ext:a:b:tag" gives "a:b", which is_plain_file_name then
    // refuses for its colon. Without a second colon the whole rest counts as the file.
    if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) rest = rest.substr(0, colon);
    return rest;
  }
  return std::nullopt;
}

// Both kinds of slash are refused on every platform, and the colon because it can name a drive on
// Windows. "." and ".." hold none of these characters and need tests of their own.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

// On false the value must be thrown away: elements of an unfinished array have already been moved
// into a list that is never written back.
bool expand_private_geo_refs(Json& value, GeoExpansionBudget& budget) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!expand_private_geo_refs(*it, budget)) return false;
    }
    return true;
  }
  if (!value.is_array()) return true;
  Json expanded = Json::array();
  bool domains_written = false;
  bool ranges_written = false;
  // The budget is charged before anything is written, and a repeated reference in the same array
  // costs nothing. The flags belong to one array, so a nested or neighbouring array pays for its
  // own copy.
  const auto write_once = [&](bool& written, std::span<const std::string_view> texts) {
    if (written) return true;
    written = true;
    if (!budget.spend(written_size(texts))) return false;
    for (std::string_view text : texts) expanded.push_back(std::string(text));
    return true;
  };
  for (Json& element : value) {
    bool within_budget = true;
    if (element == "geosite:private") {
      within_budget = write_once(domains_written, LOCAL_DOMAINS);
    } else if (element == "geoip:private") {
      within_budget = write_once(ranges_written, PRIVATE_IP_RANGES);
    } else {
      within_budget = expand_private_geo_refs(element, budget);
      expanded.push_back(std::move(element));
    }
    if (!within_budget) return false;
  }
  value = std::move(expanded);
  return true;
}

// The raise happens once, at the first request that does not fit, and clearing the pointer
// prevents another. With 500 bytes left, a request for 800 and a template of 2000 bytes, the
// budget rises to 6500 and ends at 5700. The template must outlive the budget, which keeps only a
// pointer to it.
bool GeoExpansionBudget::spend(std::size_t bytes) {
  if (bytes > left_ && template_) {
    left_ += kTimesTheTemplate * to_compact_json(*template_).size();
    template_ = nullptr;
  }
  if (bytes > left_) return false;
  left_ -= bytes;
  return true;
}

Result<void> check_geo_files(const std::filesystem::path& data_dir, const Profile& profile) {
  if (!profile.template_ || !profile.template_->is_object()) return {};
  bool needs_geoip = false;
  bool needs_geosite = false;
  // The visitor never stops the walk, since both databases may be needed, so the result carries
  // nothing.
  every_reference_of(*profile.template_, [&](std::string_view text) {
    text = without_negation(text);
    // Tested first because these texts also begin with "geoip:" or "geosite:", yet need no
    // database: the program writes them out itself.
    if (text == "geoip:private" || text == "geosite:private") return true;
    if (text.starts_with("geoip:") || text.starts_with("ext:geoip")) needs_geoip = true;
    if (text.starts_with("geosite:") || text.starts_with("ext:geosite")) needs_geosite = true;
    return true;
  });
  std::vector<std::string> missing;
  auto require = [&](bool needed, const char* name) {
    // With an error code the check does not throw, and a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (needed && !std::filesystem::is_regular_file(data_dir / "bin" / name, error)) missing.emplace_back(name);
  };
  require(needs_geoip, "geoip.dat");
  require(needs_geosite, "geosite.dat");
  if (missing.empty()) return {};
  std::string names = missing.front();
  // At most two names can be missing, so the first and the last are all of them.
  if (missing.size() > 1) names += " и " + missing.back();
  return std::unexpected(
      errors::UnusableProfile{"правила маршрутизации провайдера используют " + names +
                              " — переустановите Xray в настройках, вместе с ним скачаются базы geoip и geosite"});
}

Result<void> check_asset_names(const Json& document) {
  std::optional<std::string> refused;
  every_reference_of(document, [&](std::string_view text) {
    const auto file = asset_file(text);
    if (!file || is_plain_file_name(*file)) return true;
    // Keeps the text as written, with any "!", so the message shows what stands in the document.
    refused = std::string(text);
    return false;
  });
  if (!refused) return {};
  return std::unexpected(errors::UnusableProfile{"правила маршрутизации провайдера читают файл вне папки Xray: «" +
                                                 quoted_input(*refused) + "» — такой конфиг не запускается"});
}

}  // namespace vpn_core
