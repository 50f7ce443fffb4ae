#include "core/import/ss_link.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/base/base64.h"
#include "core/base/char_prefix.h"
#include "core/base/result.h"
#include "core/base/text.h"
#include "core/import/import_errors.h"
#include "core/import/link_fields.h"
#include "core/import/share_link.h"

namespace vpn_core {
namespace {

// A query piece that names a plugin, in any letter case ("plugin=obfs-local;obfs=http", "PLUGIN=").
bool names_plugin(std::string_view query) {
  // query_pair_end returns where the piece beginning at start ends and sets next to the beginning
  // of the one after it; that is all that moves the loop on.
  for (std::size_t start = 0, next = 0; start < query.size(); start = next) {
    const std::string_view piece = query.substr(start, query_pair_end(query, start, next) - start);
    // Seven is the length of "plugin=". The "=" belongs to the comparison, so "plugins=x" does not
    // match, while "plugin=" without a value does.
    if (piece.size() >= 7 && equals_ignoring_ascii_case(piece.substr(0, 7), "plugin=")) return true;
  }
  return false;
}

// Ciphers of other Shadowsocks implementations, which Xray does not offer: refused as methods, but a user part
// that is only such a name still names its method.
constexpr std::array<std::string_view, 32> kRefusedShadowsocksCiphers = {"rc4",
                                                                         "rc4-md5",
                                                                         "table",
                                                                         "aes-128-cfb",
                                                                         "aes-192-cfb",
                                                                         "aes-256-cfb",
                                                                         "aes-128-ctr",
                                                                         "aes-192-ctr",
                                                                         "aes-256-ctr",
                                                                         "aes-128-ofb",
                                                                         "aes-192-ofb",
                                                                         "aes-256-ofb",
                                                                         "bf-cfb",
                                                                         "camellia-128-cfb",
                                                                         "camellia-192-cfb",
                                                                         "camellia-256-cfb",
                                                                         "cast5-cfb",
                                                                         "des-cfb",
                                                                         "idea-cfb",
                                                                         "rc2-cfb",
                                                                         "seed-cfb",
                                                                         "salsa20",
                                                                         "chacha20",
                                                                         "chacha20-ietf",
                                                                         "aes-192-gcm",
                                                                         "aes-128-ccm",
                                                                         "aes-256-ccm",
                                                                         "aes-128-gcm-siv",
                                                                         "aes-256-gcm-siv",
                                                                         "sm4-gcm",
                                                                         "sm4-ccm",
                                                                         "2022-blake3-chacha8-poly1305"};

bool is_one_of(std::span<const std::string_view> names, std::string_view lowered) {
  return std::ranges::find(names, lowered) != names.end();
}

bool is_shadowsocks_method(std::string_view lowered) { return is_one_of(kShadowsocksMethods, lowered); }

// Whether user information without ":" is a cipher's name alone, accepted or refused: such a link lacks its
// password, not its method.
bool names_cipher_alone(std::string_view user_info) {
  // Trimmed and lower-cased as the method is in parse_ss_link, so " AES-256-GCM" without a
  // password is recognised here too.
  const std::string lowered = ascii_lower(trim_whitespace(user_info));
  return is_shadowsocks_method(lowered) || is_one_of(kRefusedShadowsocksCiphers, lowered);
}

CoreError missing_password() { return profile_parse_error("в ss-ссылке нет пароля"); }

// Nothing comes back both for text that is not base64 and for base64 of bytes that are not UTF-8,
// so a decoded method, password or address is valid text.
std::optional<std::string> decode_base64_utf8(std::string_view text) {
  auto decoded = decode_base64_text(text);
  if (!decoded || !is_valid_utf8(*decoded)) return std::nullopt;
  return decoded;
}

}  // namespace

Result<void> parse_ss_link(std::string_view body, std::string_view link, Profile& profile) {
  std::optional<std::string_view> fragment;
  // The fragment goes first: a "?" or "@" in the server's name would otherwise be taken for the
  // query or the address. In "...@host:8388#a?plugin=b" the plugin is only part of the name.
  if (const std::size_t hash = body.find('#'); hash != std::string_view::npos) {
    fragment = body.substr(hash + 1);
    body = body.substr(0, hash);
  }
  if (const std::size_t question = body.find('?'); question != std::string_view::npos) {
    if (names_plugin(body.substr(question + 1))) {
      return std::unexpected(errors::UnsupportedProtocol{"Shadowsocks с плагином (obfs, v2ray-plugin)"});
    }
    body = body.substr(0, question);
  }
  while (body.ends_with('/')) body.remove_suffix(1);

  // Views into the link, or into `decoded` where the user information or the whole body had to be decoded.
  std::string decoded;
  std::string_view user_info;
  std::string_view authority;
  // The last "@" divides, so a password in the clear may contain one itself. Base64 has no "@" in
  // its alphabet, hence a body without any is read as the older form, encoded whole.
  if (const std::size_t at = body.rfind('@'); at != std::string_view::npos) {
    user_info = body.substr(0, at);
    // percent_decode_text would change nothing of a text without "%" that is valid UTF-8.
    if (user_info.find('%') != std::string_view::npos || !is_valid_utf8(user_info)) {
      decoded = percent_decode_text(user_info);
      user_info = decoded;
    }
    if (user_info.find(':') == std::string_view::npos) {
      // The method in the clear without a password, as links of 2022 ciphers are written.
      if (names_cipher_alone(user_info)) return std::unexpected(missing_password());
      // Decoded into a variable of its own because user_info may still be a view into decoded;
      // only then is decoded replaced and the view set anew.
      auto base64 = decode_base64_utf8(user_info);
      if (!base64) return std::unexpected(profile_parse_error("не удалось раскодировать метод и пароль в ss-ссылке"));
      decoded = std::move(*base64);
      user_info = decoded;
    }
    authority = body.substr(at + 1);
  } else {
    auto base64 = decode_base64_utf8(body);
    if (!base64) return std::unexpected(profile_parse_error("тело ss-ссылки не является base64"));
    decoded = std::move(*base64);
    const std::size_t decoded_at = decoded.rfind('@');
    if (decoded_at == std::string::npos) return std::unexpected(profile_parse_error("в ss-ссылке нет адреса сервера"));
    // Wrapped in a string_view before cutting: substr on the string itself would return a
    // temporary, and the views would dangle.
    user_info = std::string_view(decoded).substr(0, decoded_at);
    authority = std::string_view(decoded).substr(decoded_at + 1);
  }

  // The first ":" divides, so "aes-256-gcm:a:b" has the password "a:b".
  const std::size_t colon = user_info.find(':');
  if (colon == std::string_view::npos) {
    // Reached when decoded text has no ":". The base64 of "aes-128-gcm" alone is told that its
    // password is missing, other text that its method is.
    return std::unexpected(names_cipher_alone(user_info) ? missing_password()
                                                         : profile_parse_error("в ss-ссылке нет метода шифрования"));
  }
  // Only the method is trimmed and lower-cased; the password stays as it stands after decoding.
  std::string method = ascii_lower(trim_whitespace(user_info.substr(0, colon)));
  std::string password(user_info.substr(colon + 1));
  if (!is_shadowsocks_method(method)) {
    return std::unexpected(errors::UnsupportedProtocol{"Shadowsocks с шифрованием „" + quoted_input(method) + "“"});
  }
  // Asked of every method, "none" and "plain" included, and after the method check, so an unknown
  // cipher is reported first.
  if (password.empty()) return std::unexpected(missing_password());
  TRY_ASSIGN(HostPort server, split_host_port(authority));

  begin_link_profile(profile, link);
  // The name is worked out while server.host is still whole; the next line moves it away.
  profile.name = link_profile_name(fragment, server.host, server.port);
  profile.address = std::move(server.host);
  profile.port = server.port;
  profile.protocol = Shadowsocks{std::move(method), std::move(password)};
  return {};
}

}  // namespace vpn_core
