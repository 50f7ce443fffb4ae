#pragma once
// The content type a page file is served with, from its extension. The web view runs a module script only when
// it comes with a script type; fonts are accepted as plain bytes.

#include <string_view>

namespace orvane {

std::string_view content_type_for(std::string_view path);

}  // namespace orvane
