// The self-updater's readers of what the release host sends (the manifest, the signature file inside it, the
// versions) and of the public-key setting take any bytes without crashing; what they accept is what they promise.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/update/minisign.h"
#include "desktop/update/release_manifest.h"
#include "desktop/update/semantic_version.h"
#include "fuzz/fuzz_support.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = orvane_fuzz::input_text(data, size);
  if (auto manifest = orvane::parse_release_manifest(bytes, "windows-x86_64")) {
    require(orvane::parse_semantic_version(manifest->version).has_value());
    require(!manifest->notes || manifest->notes->size() <= orvane::kMaxReleaseNotesBytes);
    require(manifest->installer_url.starts_with("https://") || manifest->installer_url.starts_with("http://"));
    require(orvane::parse_minisign_signature(manifest->signature).has_value());
  }
  static_cast<void>(orvane::parse_minisign_signature(bytes));
  static_cast<void>(orvane::parse_minisign_public_key(bytes));
  if (auto version = orvane::parse_semantic_version(bytes)) {
    require(orvane::compare_versions(*version, *version) == std::strong_ordering::equal);
    require(bytes.size() <= 128);
  }
  return 0;
}
