/*
 * Checks the hash function and the two parsers that obtain an expected SHA-256, one from a
 * "sha256:" field and one from the text of a checksum file. Both parsers give lower-case digits or
 * nothing, so their results can be compared directly with sha256_hex.
 */
#include "core/connection/core_digest.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

const std::string kLower = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";  // of ""
std::string upper(std::string text) {
  // The cast matters: toupper is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Sha256Hex, KnownDigests) {
  // A default string_view has a null data pointer, so this also covers hashing zero bytes from no
  // buffer.
  EXPECT_EQ(sha256_hex(std::string_view{}), kLower);
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Outer white space is trimmed and digits may be upper case, but the prefix must match exactly and
// 64 hex digits must follow at once. The refused lengths are 63 and 65; the "g" case has the right
// length but a bad digit.
TEST(ParseSha256Digest, Forms) {
  struct Case {
    std::string text;
    std::optional<std::string> digest;
  };
  const std::vector<Case> cases = {
      {"sha256:" + kLower, kLower},
      {"sha256:" + upper(kLower), kLower},
      {"  sha256:" + kLower + "\n", kLower},
      {"sha256: " + kLower, std::nullopt},
      {"SHA256:" + kLower, std::nullopt},
      {"sha512:" + kLower, std::nullopt},
      {"sha256:" + kLower.substr(1), std::nullopt},
      {"sha256:" + kLower + "0", std::nullopt},
      {"sha256:" + kLower.substr(1) + "g", std::nullopt},
      {"sha256:", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& item : cases) EXPECT_EQ(parse_sha256_digest(item.text), item.digest) << item.text;
}

// Each line is split at its first equals sign and the key, SHA256 or SHA2-256 in either case, is
// trimmed. With "SHA256 = =e3b0..." the value keeps the second sign and is refused. An unusable
// value does not end the search, so a later line can still supply the digest.
TEST(DigestFromChecksumFile, LineForms) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> digest;
  };
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::vector<Case> cases = {
      {"openssl style with both entries", "SHA1 = " + sha1 + "\nSHA2-256 = " + upper(kLower) + "\n", kLower},
      {"plain key, no spaces, crlf", "MD5=abc\r\nSHA256=" + kLower + "\r\n", kLower},
      {"key in lower case", "  sha2-256   =   " + kLower, kLower},
      {"63 digits and nothing else", "SHA256 = " + kLower.substr(1) + "\n", std::nullopt},
      {"bad line skipped, later one taken", "SHA256 = zz\nSHA2-256 = " + kLower, kLower},
      {"value split at the first equals sign", "SHA256 = =" + kLower, std::nullopt},
      {"sha512 only", "SHA512 = " + kLower + kLower, std::nullopt},
      {"no equals sign", kLower + "  Xray-windows-64.zip", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& item : cases) EXPECT_EQ(digest_from_checksum_file(item.text), item.digest) << item.name;
}

}  // namespace
}  // namespace vpn_core
