#pragma once
// Minisign signatures as the minisign program writes them, checked with libsodium: Ed25519 over the BLAKE2b-512
// digest of the file (the "ED" form; the legacy form over the raw file is refused), a key id that must match the
// public key's, and the global signature over the signature and its trusted comment, so the comment cannot be
// changed either. Error texts are Russian and never quote the input.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Base64 as minisign and the update settings write it: the standard alphabet, padded, nothing else in the text.
std::optional<std::string> decode_strict_base64(std::string_view text);

// The public-key file: an "untrusted comment: " line and the base64 key line.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);
// The signature file: the untrusted comment, the signature line, the "trusted comment: " line and the global
// signature line, at most 8 KiB.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Checks a file that arrives in pieces: update() with each piece in order, then finish() once.
class MinisignVerifier {
 public:
  MinisignVerifier();
  void update(std::string_view piece);
  std::expected<void, std::string> finish(const MinisignPublicKey& key, const MinisignSignature& signature);

 private:
  crypto_generichash_state state_{};
};

// Reads the file in pieces through a MinisignVerifier.
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file, const MinisignPublicKey& key,
                                                      const MinisignSignature& signature);

}  // namespace orvane
