#pragma once
// The page built into the program: every file of the page build, brotli-compressed at build time, under the URL
// path the page requests it by, and the digest of its module script that the content security policy allows.

#include <cstddef>
#include <span>
#include <string_view>

namespace orvane {

struct EmbeddedFile {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const unsigned char> compressed;
  std::size_t plain_size;
};

struct EmbeddedPage {
  // Sorted by key.
  std::span<const EmbeddedFile> files;
  // Base64 of the SHA-256 of the module script, as index.html's integrity attribute names it.
  std::string_view module_script_digest;
};

// The table the build generated from the page (defined in the generated source of orvane_page_assets).
const EmbeddedPage& embedded_page();

}  // namespace orvane
