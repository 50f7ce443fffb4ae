/*
 * Turns the update endpoint's JSON text into a ReleaseManifest or the first refusal met. The
 * checks go from the outside in: size, JSON form, version, notes, the platform's entry, its
 * address and its signature. Fields are filled as their checks pass, but the manifest is returned
 * only after the last one, so a caller never gets a half-filled one. The signature is checked for
 * form alone; no key takes part here.
 */
#include "desktop/update/release_manifest.h"

#include <fmt/format.h>

#include "core/base/json.h"
#include "core/base/url.h"
#include "desktop/update/minisign.h"
#include "desktop/update/semantic_version.h"

namespace orvane {
namespace {

std::unexpected<std::string> refusal(std::string text) { return std::unexpected(std::move(text)); }

// The pointer leads into `object`, so it must not outlive the parsed document. A key holding null
// gives a pointer to that null, not nullptr.
const vpn_core::Json* member(const vpn_core::Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text,
                                                                   std::string_view platform_key) {
  // Tested before parsing, so an oversized text costs no parse; exactly 1048576 bytes still pass.
  if (text.size() > kMaxManifestBytes) return refusal("описание выпуска слишком велико");
  const auto document = vpn_core::parse_json(text);
  if (!document) return refusal(fmt::format("описание выпуска не является JSON: {}", document.error().text()));
  if (!document->is_object()) return refusal("описание выпуска не является объектом JSON");

  ReleaseManifest manifest;
  const vpn_core::Json* version = member(*document, "version");
  if (!version || !version->is_string()) return refusal("в описании выпуска нет версии");
  manifest.version = version->get<std::string>();
  if (!parse_semantic_version(manifest.version)) return refusal("версия в описании выпуска записана неверно");

  // Missing and null notes both leave the field empty, while an empty string is kept as notes.
  if (const vpn_core::Json* notes = member(*document, "notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) return refusal("примечания к выпуску не являются текстом");
    if (notes->get_ref<const std::string&>().size() > kMaxReleaseNotesBytes) {
      return refusal(fmt::format("примечания к выпуску длиннее {} байт", kMaxReleaseNotesBytes));
    }
    manifest.notes = notes->get<std::string>();
  }

  const vpn_core::Json* platforms = member(*document, "platforms");
  const vpn_core::Json* entry = platforms && platforms->is_object() ? member(*platforms, platform_key) : nullptr;
  if (!entry || !entry->is_object()) {
    return refusal(fmt::format("в описании выпуска нет установщика для {}", platform_key));
  }
  const vpn_core::Json* url = member(*entry, "url");
  const auto parsed_url = url && url->is_string() ? vpn_core::parse_url(url->get<std::string>()) : std::nullopt;
  if (!parsed_url || (parsed_url->scheme != "https" && parsed_url->scheme != "http")) {
    return refusal("адрес установщика в описании выпуска неверен");
  }
  // The address is kept as the URL parser writes it, not as the manifest spelled it.
  manifest.installer_url = parsed_url->href();

  const vpn_core::Json* signature = member(*entry, "signature");
  if (!signature || !signature->is_string()) return refusal("в описании выпуска нет подписи установщика");
  auto signature_text = decode_strict_base64(signature->get<std::string>());
  if (!signature_text) return refusal("подпись установщика в описании выпуска не в base64");
  // Parsed only to prove the form: the result is dropped, and the decoded text is what the
  // manifest carries.
  if (auto checked = parse_minisign_signature(*signature_text); !checked) return refusal(std::move(checked).error());
  manifest.signature = std::move(*signature_text);
  return manifest;
}

}  // namespace orvane
