/*
 * Picks a tag that nothing in the document can select and rewrites the balancer selectors that
 * would select any tag. The choice gathers every text value of the document, then walks the
 * preferred tag until a prefix of it is taken. The rewrite collects the outbound tags once and
 * copies that list over each such selector, charging every copy to a budget. The two belong
 * together: the chosen tag escapes prefix selectors only when no selector of every tag is left.
 */
#include "core/connection/outside_document/statistics_outbound.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/geo_lists.h"

namespace vpn_core {
namespace {

using Texts = std::unordered_set<std::string_view>;

// Every text of the value and every comma-separated piece of it.
void collect_texts(const Json& value, Texts& texts) {
  // "a,b,c" adds "a,b,c", "a", "b" and "c". The views point into the document, which must outlive
  // the set unchanged. Object keys are not collected, only values.
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    texts.insert(text);
    for (auto comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
      texts.insert(text.substr(0, comma));
      text.remove_prefix(comma + 1);
    }
    texts.insert(text);
  } else if (value.is_structured()) {
    for (const Json& element : value) collect_texts(element, texts);
  }
}

// The characters a tag may turn to where the preferred one is taken: printable ASCII, then the rest of the Basic
// Multilingual Plane (a document would need that many texts of one prefix to exhaust them).
std::string character(char32_t code_point) {
  // UTF-8 in one, two or three bytes: U+00A1 becomes C2 A1. Code points above 0xFFFF are not
  // handled, and the caller's loop stops there.
  if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
  if (code_point < 0x800) {
    return {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
  }
  return {static_cast<char>(0xE0 | (code_point >> 12)), static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code_point & 0x3F))};
}

// Keeps the rule that no non-empty prefix of `tag` is taken. With "me" taken and "metrics"
// preferred, "m" stands, "me" is undone, and "m!" is the first candidate. Works byte by byte, so
// `preferred` should be ASCII.
std::optional<std::string> untaken_tag(const Texts& taken, std::string_view preferred) {
  std::string tag;
  for (const char c : preferred) {
    tag.push_back(c);
    if (!taken.contains(tag)) continue;
    tag.pop_back();
    for (char32_t code_point = 0x21; code_point <= 0xFFFF; ++code_point) {
      // Jumps over DEL, the C1 controls and the no-break space, then over the surrogates, which
      // have no valid UTF-8 form.
      if (code_point == 0x7F) code_point = 0xA1;
      if (code_point == 0xD800) code_point = 0xE000;
      std::string candidate = tag + character(code_point);
      if (!taken.contains(candidate)) return candidate;
    }
    return std::nullopt;
  }
  return tag;
}

// A text counts when splitting it at commas leaves an empty piece: "", ",a", "a," and "a,,b" do,
// "a,b" does not.
bool takes_every_tag(const Json& selector) {
  if (selector.is_array()) return std::find(selector.begin(), selector.end(), Json("")) != selector.end();
  if (!selector.is_string()) return false;
  const std::string& text = selector.get_ref<const std::string&>();
  return text.empty() || text.front() == ',' || text.back() == ',' || text.find(",,") != std::string::npos;
}

// Each tag appears once, in the order of first appearance; outbounds without a tag or with an
// empty one are left out.
Json outbound_tags(const Json& document) {
  Json tags = Json::array();
  std::unordered_set<std::string_view> seen;
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return tags;
  for (const Json& outbound : *outbounds) {
    const std::string* tag = find_text_field(outbound, "tag");
    if (tag && !tag->empty() && seen.insert(*tag).second) tags.push_back(*tag);
  }
  return tags;
}

// The selectors of every balancer that take every tag.
std::vector<Json*> selectors_taking_everything(Json& document) {
  // These pointers lead into the document, so nothing may add or remove members around them before
  // the caller has written through them.
  std::vector<Json*> found;
  for (const std::string& routing_key : field_keys(document, "routing")) {
    Json& routing = document[routing_key];
    for (const std::string& balancers_key : field_keys(routing, "balancers")) {
      Json& balancers = routing[balancers_key];
      if (!balancers.is_array()) continue;
      for (Json& balancer : balancers) {
        for (const std::string& key : field_keys(balancer, "selector")) {
          if (takes_every_tag(balancer[key])) found.push_back(&balancer[key]);
        }
      }
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> tag_out_of_reach(const Json& document, std::string_view preferred) {
  Texts taken;
  collect_texts(document, taken);
  return untaken_tag(taken, preferred);
}

Result<std::string> private_statistics_tag(const Json& document) {
  if (auto tag = tag_out_of_reach(document, "metrics")) return std::move(*tag);
  return std::unexpected(errors::UnusableProfile{
      "конфиг провайдера занимает все имена, которые программа даёт счётчику трафика, — такой конфиг не "
      "запускается"});
}

Result<void> spell_out_selectors_of_every_tag(Json& document) {
  const std::vector<Json*> selectors = selectors_taking_everything(document);
  if (selectors.empty()) return {};
  const Json tags = outbound_tags(document);
  const std::size_t size = to_compact_json(tags).size();
  GeoExpansionBudget budget(document);
  // Assigning replaces only the selector itself, so the remaining pointers stay valid. A refusal
  // midway leaves the earlier selectors already rewritten.
  for (Json* selector : selectors) {
    if (!budget.spend(size)) {
      return std::unexpected(errors::UnusableProfile{
          "конфиг провайдера слишком велик: балансировщики с пустым селектором повторили бы список всех исходящих "
          "подключений слишком много раз"});
    }
    *selector = tags;
  }
  return {};
}

}  // namespace vpn_core
