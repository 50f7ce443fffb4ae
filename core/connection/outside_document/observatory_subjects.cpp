/*
 * Rewrites the tag prefixes by which both observatory sections pick outbounds, so that what
 * remains takes servers alone. DocumentRouting answers which outbounds a prefix takes and which of
 * them are servers; each selector list is rebuilt from those answers and then replaces the old
 * one.
 */
#include "core/connection/outside_document/observatory_subjects.h"

#include <string>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

void keep_server_selectors(Json& selectors, const std::string& place, const DocumentRouting& routing,
                           RemovedKeys& removed) {
  if (!selectors.is_array()) return;
  Json kept = Json::array();
  for (std::size_t index = 0; index < selectors.size(); ++index) {
    Json& selector = selectors[index];
    // An element that is not text selects no tag here and is passed through unchanged.
    if (!selector.is_string() || routing.selects_only_servers(selector.get_ref<const std::string&>())) {
      kept.push_back(std::move(selector));
      continue;
    }
    // The index counts in the provider's own list, which is replaced after the loop, so the logged
    // place matches what the provider wrote.
    removed.add(element_place(place, index));
    // The outbounds come in the order of their tags, so that one tag given to several comes once.
    const std::string* last_kept = nullptr;
    for (const std::size_t outbound : routing.selected_by(selector.get_ref<const std::string&>())) {
      const std::string& tag = *routing.tag_of(outbound);
      // A tag put in the list is again read as a prefix. With servers "a" and "a1" and a freedom
      // outbound "ab", the selector "a" yields just "a1", because "a" would take "ab" too.
      if (!routing.is_server(outbound) || (last_kept && *last_kept == tag) || !routing.selects_only_servers(tag)) {
        continue;
      }
      kept.push_back(tag);
      last_kept = &tag;
    }
  }
  selectors = std::move(kept);
}

}  // namespace

void keep_server_subjects(Json& document, const DocumentRouting& routing, RemovedKeys& removed) {
  if (!document.is_object()) return;
  for (const char* section : {"observatory", "burstObservatory"}) {
    for (const std::string& section_key : field_keys(document, section)) {
      Json& observatory = document[section_key];
      if (!observatory.is_object()) continue;
      for (const std::string& key : field_keys(observatory, "subjectSelector")) {
        keep_server_selectors(observatory[key], member_place(section_key, key), routing, removed);
      }
    }
  }
}

}  // namespace vpn_core
