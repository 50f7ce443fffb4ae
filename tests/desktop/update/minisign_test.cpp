/*
 * Signs bytes with freshly made minisign keys and checks that the parsers and the verifier accept
 * them, or refuse altered input with the expected text. The verify helper takes the whole path:
 * parse the key, parse the signature file, feed the bytes in pieces, then finish with both parsed
 * values. Malformed files are tested on the parser alone, since they must be refused before a byte
 * of the installer is looked at.
 */
#include "desktop/update/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/lib/files.h"
#include "tests/support/lib/minisign_tool.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane {
namespace {

using orvane_test::MinisignKeyPair;

// Returns the first error met, so the text tells which stage refused: the key, the signature file
// or the final comparison.
std::expected<void, std::string> verify(const MinisignKeyPair& keys, std::string_view bytes,
                                        const std::string& signature_file) {
  auto key = parse_minisign_public_key(keys.public_key_file());
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(signature_file);
  if (!signature) return std::unexpected(signature.error());
  MinisignVerifier verifier;
  // In uneven pieces, as a download delivers them.
  for (std::size_t at = 0; at < bytes.size(); at += 777) verifier.update(bytes.substr(at, 777));
  return verifier.finish(*key, *signature);
}

// Replaces one line (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const auto end = file.find('\n', start);
    // On a last line without a line break, end is npos and the count becomes huge; substr cuts it
    // down to what is left.
    lines.push_back(file.substr(start, end - start));
    start = end == std::string::npos ? file.size() : end + 1;
  }
  // Throws on an index past the end, so a wrong index fails the test instead of leaving the file
  // unchanged.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class Minisign : public ::testing::Test {
 protected:
  MinisignKeyPair keys;
  // 100,013 bytes, which verify feeds as 128 pieces of 777 and a last one of 557, so a short final
  // piece is covered too.
  std::string installer = std::string(100'000, 'x') + "the installer";
};

TEST_F(Minisign, AcceptsWhatMinisignSigned) {
  EXPECT_TRUE(verify(keys, installer, keys.sign(installer)));
  orvane_test::TempDir temp;
  orvane_test::write_text(temp / "setup.exe", installer);
  EXPECT_TRUE(verify_minisign_file(temp / "setup.exe", *parse_minisign_public_key(keys.public_key_file()),
                                   *parse_minisign_signature(keys.sign(installer))));
}

TEST_F(Minisign, RefusesChangedBytesCommentOrKey) {
  const std::string signature = keys.sign(installer);
  std::string tampered = installer;
  // Flips the lowest bit of one byte and keeps the length; the next check keeps the bytes and
  // drops the last one.
  tampered[5000] ^= 1;
  EXPECT_EQ(verify(keys, tampered, signature).error(), "подпись не соответствует файлу");
  EXPECT_EQ(verify(keys, installer.substr(0, installer.size() - 1), signature).error(),
            "подпись не соответствует файлу");

  // Index 2 is the trusted comment. The file's own signature still matches, so the refusal has to
  // come from the second signature, which covers the comment.
  const std::string comment = with_line(signature, 2, "trusted comment: timestamp:1700000000\tfile:other.exe");
  EXPECT_EQ(verify(keys, installer, comment).error(), "подпись доверенного комментария не сходится");

  MinisignKeyPair other;
  EXPECT_EQ(verify(keys, installer, other.sign(installer)).error(), "подпись сделана другим ключом");
}

TEST_F(Minisign, RefusesTheLegacyUnhashedForm) {
  EXPECT_EQ(verify(keys, installer, keys.sign(installer, "legacy", true)).error(),
            "подпись старого вида (без предварительного хеширования) не принимается");
}

TEST_F(Minisign, RefusesMalformedSignatureFiles) {
  const std::string good = keys.sign(installer);
  // Cuts out the text between the first and second line breaks, the line with index 1, for the
  // cases below to damage.
  const std::string line = good.substr(good.find('\n') + 1, good.find('\n', good.find('\n') + 1) - good.find('\n') - 1);
  struct Case {
    std::string file;
    std::string error;
  };
  // Dropping four characters leaves whole base64 groups, so the decoded length is what is wrong,
  // while a leading "!" is outside the base64 alphabet. Both give the same text.
  const std::vector<Case> cases = {
      {"", "подпись не в формате minisign"},
      {"garbage", "подпись не в формате minisign"},
      {with_line(good, 1, line.substr(0, line.size() - 4)), "строка подписи minisign повреждена или неверной длины"},
      {with_line(good, 1, line + "AAAA"), "строка подписи minisign повреждена или неверной длины"},
      {with_line(good, 1, "!" + line.substr(1)), "строка подписи minisign повреждена или неверной длины"},
      {with_line(good, 3, "AAAA"), "подпись доверенного комментария повреждена или неверной длины"},
      {with_line(good, 2, "not a trusted comment"), "подпись не в формате minisign"},
      {good + std::string(9000, '\n'), "файл подписи слишком велик"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_minisign_signature(c.file);
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nRWQ"));
  // A well-formed signature file must not pass as a public key either.
  EXPECT_FALSE(parse_minisign_public_key(good));
}

}  // namespace
}  // namespace orvane
