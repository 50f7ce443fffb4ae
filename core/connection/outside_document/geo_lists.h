#pragma once
// The lists a provider's routing and DNS name by reference: "geoip:private" and "geosite:private", which the program
// writes out itself, the geoip and geosite databases (check_geo_files, outside_document.h), and "ext:FILE:TAG" lists
// read from the core's asset folder.

#include <cstddef>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

// What the expansions of one template may add, in bytes of compact JSON: three times the template's own size, and
// 64 KiB for any (the template is measured only once that is spent). A rule of its own for each reference, the
// densest form a provider writes, grows about threefold; an array of nothing but references ten times.
class GeoExpansionBudget {
 public:
  static constexpr std::size_t kForAnyTemplate = 64 * 1024;
  static constexpr std::size_t kTimesTheTemplate = 3;

  explicit GeoExpansionBudget(const Json& provider_template) : template_(&provider_template) {}
  // A budget of so many bytes, whatever the template.
  explicit GeoExpansionBudget(std::size_t bytes) : left_(bytes) {}

  // False once the bytes would exceed the budget.
  bool spend(std::size_t bytes);
  std::size_t left() const { return left_; }

 private:
  const Json* template_ = nullptr;
  std::size_t left_ = kForAnyTemplate;
};

// Replaces the array elements "geosite:private" and "geoip:private" by the explicit lists, at any depth; within
// one array each list is written once, however often it is named. False (the value half done) once the budget is
// spent.
bool expand_private_geo_refs(Json& value, GeoExpansionBudget& budget);

// Refuses a document whose routing or DNS (its texts, and the keys of dns.hosts, which name lists too) reads an "ext:"
// list (also "ext-ip:", "ext-domain:", "ext-site:", after any "!") from anything but a plain file name of the asset
// folder.
Result<void> check_asset_names(const Json& document);

}  // namespace vpn_core
