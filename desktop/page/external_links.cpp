#include "desktop/page/external_links.h"

#include <algorithm>

#include "core/base/url.h"

namespace orvane {

bool may_open_externally(std::string_view address) {
  // A control character or a blank could change what the receiving program reads; such addresses are refused
  // rather than cleaned up.
  if (std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return false;
  }
  const auto url = vpn_core::parse_url(address);
  if (!url) return false;
  if (url->scheme == "http" || url->scheme == "https") return !url->hostname().empty();
  return (url->scheme == "mailto" || url->scheme == "tel") && !url->path.empty();
}

}  // namespace orvane
