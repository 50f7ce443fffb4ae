/*
 * Parses release manifests for one platform key and checks the fields read or the exact text of
 * the refusal. The fixture builds a valid manifest around a real signature, and the refusal cases
 * each change one thing in it, so the expected error can come only from that change. Input that is
 * not JSON at all is tested apart, because part of its message varies.
 */
#include "desktop/update/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/json.h"
#include "tests/support/lib/minisign_tool.h"

namespace orvane {
namespace {

using vpn_core::Json;

class ReleaseManifestTest : public ::testing::Test {
 protected:
  Json manifest() const {
    return Json{{"version", "0.3.0"},
                {"notes", "Исправления"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{"windows-x86_64",
                   {{"url", "https://example.invalid/Orvane_0.3.0_x64-setup.exe"}, {"signature", signature}}}}}};
  }
  std::string parse_error(const Json& document) const {
    auto parsed = parse_release_manifest(document.dump(), "windows-x86_64");
    // Gives "ok" for an accepted document, so a case that should have failed shows up as a plain
    // mismatch and error() is not read from a success.
    return parsed ? "ok" : parsed.error();
  }

  // The order of these members matters: they are initialized from top to bottom, and the signature
  // file needs the keys, as its base64 form needs the file.
  orvane_test::MinisignKeyPair keys;
  std::string signature_file = keys.sign("installer");
  std::string signature = orvane_test::base64(signature_file);
};

TEST_F(ReleaseManifestTest, ReadsThePlatformsRelease) {
  const auto parsed = parse_release_manifest(manifest().dump(), "windows-x86_64");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->version, "0.3.0");
  EXPECT_EQ(parsed->notes, "Исправления");
  EXPECT_EQ(parsed->installer_url, "https://example.invalid/Orvane_0.3.0_x64-setup.exe");
  // The manifest carries the whole signature file in base64; the parsed release holds the decoded
  // text.
  EXPECT_EQ(parsed->signature, signature_file);

  // Notes may be absent and then read as nullopt, whereas notes of another type are refused in the
  // cases below.
  Json without_notes = manifest();
  without_notes.erase("notes");
  EXPECT_EQ(parse_release_manifest(without_notes.dump(), "windows-x86_64")->notes, std::nullopt);
}

TEST_F(ReleaseManifestTest, RefusesBadManifestsWithAClearText) {
  struct Case {
    std::string what;
    Json document;
    std::string error;
  };
  // Starts from a new valid manifest on each call, so no change carries over into the next case.
  const auto changed = [&](auto change) {
    Json document = manifest();
    change(document);
    return document;
  };
  const std::string platform = "/platforms/windows-x86_64";
  // The notes case is one byte over the limit. An entry missing from the platforms and a missing
  // platforms object give the same text.
  const std::vector<Case> cases = {
      {"an array", Json::array(), "описание выпуска не является объектом JSON"},
      {"no version", changed([](Json& d) { d.erase("version"); }), "в описании выпуска нет версии"},
      {"a numeric version", changed([](Json& d) { d["version"] = 3; }), "в описании выпуска нет версии"},
      {"a path in the version", changed([](Json& d) { d["version"] = "1.2.3-../../x"; }),
       "версия в описании выпуска записана неверно"},
      {"huge notes", changed([](Json& d) { d["notes"] = std::string(kMaxReleaseNotesBytes + 1, 'n'); }),
       "примечания к выпуску длиннее 65536 байт"},
      {"numeric notes", changed([](Json& d) { d["notes"] = 5; }), "примечания к выпуску не являются текстом"},
      {"no platform entry", changed([](Json& d) { d["platforms"].erase("windows-x86_64"); }),
       "в описании выпуска нет установщика для windows-x86_64"},
      {"no platforms", changed([](Json& d) { d.erase("platforms"); }),
       "в описании выпуска нет установщика для windows-x86_64"},
      {"a file address", changed([&](Json& d) { d[Json::json_pointer(platform + "/url")] = "file:///C:/x.exe"; }),
       "адрес установщика в описании выпуска неверен"},
      {"no signature", changed([&](Json& d) { d[Json::json_pointer(platform)].erase("signature"); }),
       "в описании выпуска нет подписи установщика"},
      {"a signature not in base64",
       changed([&](Json& d) { d[Json::json_pointer(platform + "/signature")] = "not base64!"; }),
       "подпись установщика в описании выпуска не в base64"},
      {"a signature of the wrong size", changed([&](Json& d) {
         // The outer base64 is valid and the file has its four lines, but the signature line
         // decodes to just 5 bytes. The last line is too long as well, 66 bytes for 88 characters,
         // yet the error names the signature line, which shows that it is checked first.
         d[Json::json_pointer(platform + "/signature")] =
             orvane_test::base64("untrusted comment: x\nRUQAAAA=\ntrusted comment: y\n" + std::string(88, 'A') + "\n");
       }),
       "строка подписи minisign повреждена или неверной длины"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.document), c.error) << c.what;

  // Only the start of the message is compared, as the rest depends on the input. The last text
  // shows that a complete object followed by more characters is refused too.
  for (const std::string text : {"", "not json", "{\"version\":", "{\"version\":\"0.3.0\"} trailing"}) {
    const auto parsed = parse_release_manifest(text, "windows-x86_64");
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("описание выпуска не является JSON: ")) << parsed.error();
  }
}

}  // namespace
}  // namespace orvane
