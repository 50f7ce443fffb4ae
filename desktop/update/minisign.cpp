/*
 * Parses minisign public keys and signatures and checks a file against them. The parsers split the
 * text into lines, decode the base64 lines to exact lengths and cut them into fields.
 * MinisignVerifier hashes the content piece by piece with update, then finish checks the key id,
 * the signature over the hash and the signature over the trusted comment. verify_minisign_file
 * drives it over a file on disk. Failures come back as error texts, and success means that all
 * three checks passed.
 */
#include "desktop/update/minisign.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kMaxSignatureFileBytes = 8 * 1024;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The algorithm marks that open the key and signature lines.
constexpr std::string_view kEd25519 = "Ed";
// Marks a signature made over the file's hash. A key line carries "Ed", while a signature line
// must carry "ED".
constexpr std::string_view kPrehashedEd25519 = "ED";

void initialise_sodium() {
  // Thread-safe and idempotent; it fails only when the system has no random source, which verification never
  // needs.
  static const int initialised = sodium_init();
  // The result is deliberately unused; the static exists so that sodium_init runs once.
  static_cast<void>(initialised);
}

// Splits at line feeds, strips one carriage return per line and drops empty lines at the end only:
// "a\r\n\nb\n\n" gives "a", "" and "b". The views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Strict base64 (standard alphabet, padded) of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size) {
  // The spare byte lets input that is one byte too long decode and then fail the length test;
  // anything longer does not fit and makes the decoder fail.
  std::vector<std::uint8_t> bytes(size + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, the decoder reports where it stopped instead of failing on trailing
  // characters, so end must be compared with the end of the text. The null ignore list means that
  // blanks are not skipped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// N comes from the target array, and source must have at least N readable bytes; the callers
// ensure this through decode_exact's fixed lengths.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::uint8_t* source) {
  std::copy(source, source + N, target.begin());
}

// Needs at least two bytes, and the view is valid only as long as the vector.
std::string_view mark_of(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), 2);
}

}  // namespace

std::optional<std::string> decode_strict_base64(std::string_view text) {
  // Four characters give at most three bytes. The extra 3 covers the rounded-down division and
  // keeps the buffer non-empty: 8 characters get 9 bytes of room and need at most 6.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  // Built with an explicit length, so zero bytes in the data are kept.
  return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("открытый ключ не в формате minisign"));
  }
  // 42 bytes: the mark at 0, the key id at 2 and the key at 10.
  const auto bytes = decode_exact(lines[1], 2 + 8 + 32);
  if (!bytes) return std::unexpected(std::string("строка открытого ключа minisign повреждена"));
  if (mark_of(*bytes) != kEd25519) return std::unexpected(std::string("открытый ключ minisign неизвестного вида"));
  MinisignPublicKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.key, bytes->data() + 10);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  // Checked before splitting, so an oversized text costs no further work; exactly 8192 bytes still
  // pass.
  if (file_text.size() > kMaxSignatureFileBytes) return std::unexpected(std::string("файл подписи слишком велик"));
  const auto lines = lines_of(file_text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature over that comment.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("подпись не в формате minisign"));
  }
  // 74 bytes, laid out like the key line but with a 64-byte signature from offset 10.
  const auto bytes = decode_exact(lines[1], 2 + 8 + 64);
  if (!bytes) return std::unexpected(std::string("строка подписи minisign повреждена или неверной длины"));
  // This kind signs the file itself rather than its hash, which is all the verifier computes. The
  // separate test gives it its own message.
  if (mark_of(*bytes) == kEd25519) {
    return std::unexpected(std::string("подпись старого вида (без предварительного хеширования) не принимается"));
  }
  if (mark_of(*bytes) != kPrehashedEd25519) return std::unexpected(std::string("подпись minisign неизвестного вида"));
  const auto global = decode_exact(lines[3], 64);
  if (!global) {
    return std::unexpected(std::string("подпись доверенного комментария повреждена или неверной длины"));
  }
  MinisignSignature signature;
  copy_into(signature.key_id, bytes->data() + 2);
  copy_into(signature.signature, bytes->data() + 10);
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, global->data());
  return signature;
}

MinisignVerifier::MinisignVerifier() {
  initialise_sodium();
  // Unkeyed BLAKE2b. The output length is part of the hash's parameters, so finish must ask for
  // the same length.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignVerifier::update(std::string_view piece) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Call it once, after the last update: finalising uses up the hash state, so each file needs a new
// verifier.
std::expected<void, std::string> MinisignVerifier::finish(const MinisignPublicKey& key,
                                                          const MinisignSignature& signature) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  // Compared first, so that a different key gets its own message rather than a mismatch.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("подпись сделана другим ключом"));
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("подпись не соответствует файлу"));
  }
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this signature. A 20-byte comment makes 84 signed bytes.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("подпись доверенного комментария не сходится"));
  }
  return {};
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file, const MinisignPublicKey& key,
                                                      const MinisignSignature& signature) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("не удалось открыть файл для проверки подписи"));
  MinisignVerifier verifier;
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and sets the fail state, but gcount still tells how much
  // arrived, so it is hashed before the loop ends. A 2.5 MiB file gives pieces of 1, 1 and 0.5
  // MiB; a file of exactly 1 MiB ends with a harmless empty piece.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    verifier.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end also sets failbit, so only badbit tells a read error from a normal end.
  if (in.bad()) return std::unexpected(std::string("не удалось прочитать файл для проверки подписи"));
  return verifier.finish(key, signature);
}

}  // namespace orvane
