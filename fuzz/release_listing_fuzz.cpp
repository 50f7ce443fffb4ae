// The readers of what a release host sends (the listing, digests, checksum files) and of what a core prints for
// "version" must take any bytes without crashing; digests they accept are always 64 lower-case hex digits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/connection/core_digest.h"
#include "core/connection/core_files.h"
#include "core/connection/release_listing.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_digest(const std::optional<std::string>& digest) {
  if (!digest) return;
  if (digest->size() != 64) std::abort();
  for (char c : *digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = orvane_fuzz::input_text(data, size);
  if (auto release = vpn_core::read_release(bytes)) {
    for (const auto& asset : release->assets) {
      if (asset.digest) check_digest(vpn_core::parse_sha256_digest(*asset.digest));
    }
    vpn_core::find_archive_asset(*release, {.exact = {}, .prefix = "sing-box-", .suffix = "-linux-amd64.tar.gz"});
  }
  check_digest(vpn_core::parse_sha256_digest(bytes));
  check_digest(vpn_core::digest_from_checksum_file(vpn_core::to_valid_utf8(bytes)));
  for (auto kind : {vpn_core::CoreKind::Xray, vpn_core::CoreKind::SingBox}) {
    if (auto version = vpn_core::parse_core_version(kind, bytes)) {
      if (version->empty() || (*version)[0] < '0' || (*version)[0] > '9') std::abort();
    }
  }
  return 0;
}
