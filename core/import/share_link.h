#pragma once
// Share links: one line of text describing one server ("vless://", "trojan://", "vmess://", "ss://",
// "hysteria2://", "hy2://"), turned into a Profile with a fresh id.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/storage/profile.h"

namespace vpn_core {

struct ParsedLink {
  Profile profile;
  // Things the link asked for that the program does not do; each has already been written to the diagnostic log
  // (target vpn_core::profile), so callers only show or count them.
  std::vector<std::string> warnings;
};

// The schemes accepted, compared after ASCII lower-casing.
inline constexpr std::array<std::string_view, 6> kShareLinkSchemes = {"vless", "trojan",    "vmess",
                                                                      "ss",    "hysteria2", "hy2"};

// True when the text before the line's first "://" is one of kShareLinkSchemes: a line that parse_share_link
// reads by its kind rather than refusing for its scheme.
bool has_share_link_scheme(std::string_view line);

// Trims the text and parses it by its scheme. Failures: ProfileParse for malformed links, UnsupportedProtocol for
// other schemes and refused features, UnsupportedTransport for unknown transport words.
Result<ParsedLink> parse_share_link(std::string_view text);

// The frame every link kind starts from: fresh id, the trimmed link as sourceLink, tcp without security.
// `profile` is a default-constructed one.
void begin_link_profile(Profile& profile, std::string_view link);

}  // namespace vpn_core
