/*
 * Picks a content type from the text after the last dot, compared case-sensitively.
 */
#include "desktop/page/assets/content_type.h"

namespace orvane {

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched only behind the last slash, so a dot in a folder name does not count: "/a.js/readme"
  // has no extension.
  const auto dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (extension == "html") return "text/html";
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "svg") return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace orvane
