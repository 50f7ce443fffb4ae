/*
 * Serves the page out of a table of compressed files. A table entry is looked up by path,
 * decompressed and typed, while the qwebchannel.js text comes straight from memory. The index
 * document is rebuilt on each load: a new nonce goes into the policy, and then the same nonce and
 * that policy go into the HTML. The two must carry the same nonce, or the browser does not accept
 * the style elements by it. Failures come back as a status, and a file that cannot be delivered is
 * also logged.
 */
#include "desktop/page/assets/page_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/base/base64.h"
#include "core/base/log.h"
#include "desktop/page/assets/content_type.h"
#include "desktop/page/assets/subresource_digest.h"
#include "platform/random.h"

namespace orvane {
namespace {

constexpr std::string_view index_key = "/index.html";
constexpr std::string_view module_script_tag = "<script type=\"module\"";

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The buffer has exactly the size the table promises. Brotli reads its capacity from `decoded` and
// writes the produced length back there, so a longer stream fails in the decoder and a shorter one
// in the length comparison.
std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string plain(file.plain_size, '\0');
  std::size_t decoded = plain.size();
  const auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.plain_size) return std::nullopt;
  return plain;
}

PageResponse broken(std::string_view path, std::string_view why) {
  vpn_core::log::target("orvane_lib")->error("файл страницы не отдан path={} err={}", path, why);
  return {PageResponse::Status::Broken, {}, {}};
}

}  // namespace

// Splits the policy at semicolons, extends the directives concerned and joins them in their old
// order. With nonce N and digest D, "default-src 'self'; style-src 'self'" becomes "default-src
// 'self'; style-src 'self' 'nonce-N'; script-src 'self' 'sha256-D'".
std::string complete_policy(std::string_view configured, const std::vector<std::string>& script_digests,
                            std::string_view style_nonce) {
  std::vector<std::string> directives;
  bool has_script_src = false;
  std::string script_sources;
  for (const std::string& digest : script_digests) script_sources += " 'sha256-" + digest + "'";
  while (!configured.empty()) {
    const auto semicolon = configured.find(';');
    std::string directive(trim_spaces(configured.substr(0, semicolon)));
    configured = semicolon == std::string_view::npos ? std::string_view{} : configured.substr(semicolon + 1);
    if (directive.empty()) continue;
    // The name must stand alone or be followed by a space, so that style-src-elem is not taken for
    // style-src.
    if (directive == "style-src" || directive.starts_with("style-src ")) {
      directive += " 'nonce-" + std::string(style_nonce) + "'";
    } else if (directive == "script-src" || directive.starts_with("script-src ")) {
      directive += script_sources;
      has_script_src = true;
    }
    directives.push_back(std::move(directive));
  }
  // A script-src replaces default-src for scripts instead of adding to it, so 'self' has to be
  // named again beside the digests.
  if (!has_script_src) directives.push_back("script-src 'self'" + script_sources);
  std::string policy;
  for (const std::string& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

std::optional<std::string> complete_index_html(std::string_view html, std::string_view policy,
                                               std::string_view style_nonce, std::string_view qwebchannel_digest) {
  std::string page(html);
  for (auto at = page.find(style_nonce_placeholder); at != std::string::npos;
       at = page.find(style_nonce_placeholder, at + style_nonce.size())) {
    page.replace(at, style_nonce_placeholder.size(), style_nonce);
  }
  // Both offsets are taken after the nonce replacement, which can shift the text. The insertion at
  // the later offset comes first and leaves the earlier one valid, which is why <head> must
  // precede the script.
  const auto module = page.find(module_script_tag);
  const auto head = page.find("<head>");
  if (module == std::string::npos || head == std::string::npos || head > module) return std::nullopt;
  // Deferred: it still runs before the module script, which needs it, but no longer holds up the parser, which
  // goes on to ask for the module script and the style sheet at once.
  page.insert(module, "<script defer src=\"" + std::string(qwebchannel_path) + "\" integrity=\"sha256-" +
                          std::string(qwebchannel_digest) + "\"></script>\n    ");
  // First in <head>, so that the policy governs every element after it.
  page.insert(head + 6, "\n    <meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">");
  return page;
}

std::string fresh_style_nonce() {
  std::array<std::byte, 16> bytes{};
  platform::fill_random(bytes);
  return vpn_core::encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The page is held by reference and must outlive the server. The digest is computed from the
// member, since the parameter has been moved from by then; this relies on the text being declared
// before the digest.
PageServer::PageServer(const EmbeddedPage& page, std::string qwebchannel_js)
    : page_(page), qwebchannel_js_(std::move(qwebchannel_js)), qwebchannel_digest_(sha256_base64(qwebchannel_js_)) {}

PageResponse PageServer::serve(std::string_view path) const {
  if (path == "index.html") path = index_key;
  if (path == qwebchannel_path) return {PageResponse::Status::Ok, "text/javascript", qwebchannel_js_};
  // The binary search needs the table sorted by key. It yields the first key not less than the
  // path, so equality is still to be checked.
  const auto found = std::ranges::lower_bound(page_.files, path, {}, &EmbeddedFile::key);
  if (found == page_.files.end() || found->key != path) return {PageResponse::Status::NotFound, {}, {}};
  auto plain = decompress(*found);
  if (!plain) return broken(path, "сжатые данные повреждены");
  if (path == index_key) return serve_index(*plain);
  return {PageResponse::Status::Ok, std::string(content_type_for(path)), std::move(*plain)};
}

PageResponse PageServer::serve_index(const std::string& html) const {
  const std::string nonce = fresh_style_nonce();
  const std::string policy =
      complete_policy(configured_policy, {std::string(page_.module_script_digest), qwebchannel_digest_}, nonce);
  auto completed = complete_index_html(html, policy, nonce, qwebchannel_digest_);
  if (!completed) return broken(index_key, "в документе нет <head> или модульного скрипта");
  return {PageResponse::Status::Ok, std::string(content_type_for(index_key)), std::move(*completed)};
}

}  // namespace orvane
