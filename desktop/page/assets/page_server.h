#pragma once
// Answers the web view's requests for the page from the embedded table: each file decompressed and typed by its
// extension, Qt's qwebchannel.js beside them, and index.html completed with its content security policy (the
// scripts' digests and a fresh style nonce for every load).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/page/assets/embedded_page.h"

namespace orvane {

// The policy the application configures; the origin is that of the shell's local-file facility.
inline constexpr std::string_view configured_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: http://asset.localhost";
inline constexpr std::string_view style_nonce_placeholder = "__ORVANE_STYLE_NONCE__";
inline constexpr std::string_view qwebchannel_path = "/qwebchannel.js";

// The configured policy with the scripts' digests as 'sha256-...' sources of script-src and the nonce as a
// 'nonce-...' source of style-src.
std::string complete_policy(std::string_view configured, const std::vector<std::string>& script_digests,
                            std::string_view style_nonce);

// index.html with the nonce in place of its placeholder, the policy as a meta tag at the start of <head>, and
// the qwebchannel.js script (with its integrity) before the module script. Nothing when the document lacks
// <head> or a module script.
std::optional<std::string> complete_index_html(std::string_view html, std::string_view policy,
                                               std::string_view style_nonce, std::string_view qwebchannel_digest);

// 16 random bytes in base64.
std::string fresh_style_nonce();

struct PageResponse {
  enum class Status { Ok, NotFound, Broken };
  Status status = Status::NotFound;
  std::string content_type;
  std::string body;
};

class PageServer {
 public:
  // qwebchannel_js: the text of Qt's qwebchannel.js.
  PageServer(const EmbeddedPage& page, std::string qwebchannel_js);

  // `path` is the URL's path ("/assets/..."); "index.html" is the window's own address.
  PageResponse serve(std::string_view path) const;

 private:
  PageResponse serve_index(const std::string& html) const;

  const EmbeddedPage& page_;
  std::string qwebchannel_js_;
  std::string qwebchannel_digest_;
};

}  // namespace orvane
