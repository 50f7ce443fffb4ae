#pragma once
// The release manifest "latest.json" that the update endpoint serves:
//
//   {"version": "0.3.0", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://…/Orvane_0.3.0_x64-setup.exe", "signature": "<base64>"}}}
//
// "signature" is the base64 of the installer's minisign signature file. The manifest itself is not signed: all
// it can decide is whether an installer is offered, never what runs, since the installer must carry a signature by
// the built-in key and be newer than the running version.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxReleaseNotesBytes = 64 * 1024;

struct ReleaseManifest {
  std::string version;  // a semantic version
  std::optional<std::string> notes;
  std::string installer_url;  // http or https
  std::string signature;      // the signature file's text
};

// The release for the platform key. Refused, with a Russian text: not a JSON object, no version or not a
// semantic version, notes longer than kMaxReleaseNotesBytes, no entry for the platform, an address that is not
// http(s), a signature that is not base64 of a minisign signature file.
std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text,
                                                                   std::string_view platform_key);

}  // namespace orvane
