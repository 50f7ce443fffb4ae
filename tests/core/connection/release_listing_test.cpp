/*
 * Tests that turn a JSON release listing into a Release and then pick assets out of it by name.
 * read_release is checked for the values it keeps and for the exact error text of its refusals,
 * while the two asset finders run on small releases built by release_with. The finders return a
 * pointer into the release's own assets vector, or null, so a test subtracts assets.data() to
 * learn which entry was chosen.
 */
#include "core/connection/release_listing.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

TEST(ReadRelease, ReadsTheKnownKeysAndSkipsTheRest) {
  auto release = read_release(R"({"tag_name":"v25.1.30","name":"x","draft":false,"assets":[
      {"name":"a.zip","browser_download_url":"http://h/a.zip","size":12,"digest":"sha256:00","id":1},
      {"name":"b.zip","browser_download_url":"http://h/b.zip","size":0,"digest":null},
      {"name":"c.zip","browser_download_url":"http://h/c.zip","size":18446744073709551615}]})");
  ASSERT_TRUE(release) << release.error().text();
  EXPECT_EQ(release->tag_name, "v25.1.30");
  ASSERT_EQ(release->assets.size(), 3u);
  EXPECT_EQ(release->assets[0].name, "a.zip");
  EXPECT_EQ(release->assets[0].browser_download_url, "http://h/a.zip");
  EXPECT_EQ(release->assets[0].size, 12u);
  EXPECT_EQ(release->assets[0].digest, "sha256:00");
  // A null digest (second asset) and an absent one (third asset) both end as nullopt.
  EXPECT_EQ(release->assets[1].digest, std::nullopt);
  EXPECT_EQ(release->assets[2].digest, std::nullopt);
  // The largest unsigned 64-bit value must come through unchanged; reading it as a double or a
  // signed number would alter it.
  EXPECT_EQ(release->assets[2].size, UINT64_MAX);
}

TEST(ReadRelease, RefusesWhatIsNotARelease) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"assets":[]})", "missing field `tag_name`"},
      {R"({"tag_name":"v1"})", "missing field `assets`"},
      {R"({"tag_name":1,"assets":[]})", "invalid type: integer, expected a string"},
      {R"({"tag_name":"v1","assets":{}})", "invalid type: map, expected a sequence"},
      {R"({"tag_name":"v1","assets":[{"name":"a","browser_download_url":"u"}]})", "missing field `size`"},
      {R"({"tag_name":"v1","assets":[{"name":"a","browser_download_url":"u","size":-1}]})",
       "invalid value: negative integer, expected u64"},
      {R"({"tag_name":"v1","assets":[{"name":"a","browser_download_url":"u","size":1,"digest":5}]})",
       "invalid type: integer, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct Release"},
  };
  for (const auto& [text, message] : cases) {
    auto release = read_release(text);
    ASSERT_FALSE(release) << text;
    EXPECT_EQ(release.error().text(), message) << text;
  }
  // Text that is not JSON only has to fail: the wording of that error is not pinned.
  EXPECT_FALSE(read_release("<html>rate limited</html>"));
  EXPECT_FALSE(read_release(""));
}

Release release_with(std::vector<std::string> names) {
  Release release{"v1", {}};
  for (auto& name : names) release.assets.push_back({name, "http://h/" + name, 1, std::nullopt});
  return release;
}

TEST(FindArchiveAsset, ExactNameOrPrefixAndSuffixInListingOrder) {
  const platform::CoreArchiveName xray{.exact = "Xray-windows-64.zip", .prefix = {}, .suffix = {}};
  const platform::CoreArchiveName singbox{.exact = {}, .prefix = "sing-box-", .suffix = "-windows-amd64.zip"};

  auto release = release_with(
      {"Xray-windows-64.zip.dgst", "Xray-windows-arm64-v8a.zip", "Xray-windows-64.zip", "xray-windows-64.zip"});
  const ReleaseAsset* picked = find_archive_asset(release, xray);
  ASSERT_NE(picked, nullptr);
  // Entry 0 merely begins with the wanted name, entry 1 is another architecture and entry 3
  // differs in case, which leaves 2.
  EXPECT_EQ(picked - release.assets.data(), 2);

  // This assignment replaces the vector that picked points into, so picked has to be set again
  // before its next use.
  release = release_with({"sing-box-1.11.0-windows-386.zip", "sing-box-1.11.0-windows-amd64.zip",
                          "sing-box-1.11.0-windows-amd64-legacy.zip", "sing-box-1.11.0-windows-amd64.zip"});
  picked = find_archive_asset(release, singbox);
  ASSERT_NE(picked, nullptr);
  // Entries 1 and 3 both fit and the earlier one wins; the 386 and legacy names fail on the
  // suffix.
  EXPECT_EQ(picked - release.assets.data(), 1);

  // The first name differs in the case of its prefix. In the second, prefix and suffix would have
  // to share one hyphen: they need 9 + 18 = 27 characters and the name has 26.
  EXPECT_EQ(find_archive_asset(release_with({"Sing-box-1-windows-amd64.zip", "sing-box-windows-amd64.zip"}), singbox),
            nullptr);
  EXPECT_EQ(find_archive_asset(release_with({}), xray), nullptr);
}

TEST(FindChecksumAsset, ExactNameWithDgst) {
  auto release = release_with({"a.zip", "a.zip.DGST", "a.zip.dgst.txt", "a.zip.dgst", "a.zip.dgst"});
  const ReleaseAsset* found = find_checksum_asset(release, "a.zip");
  ASSERT_NE(found, nullptr);
  // Entry 1 differs in case, entry 2 goes on after .dgst, and entry 4 repeats entry 3, so the
  // first exact match is 3.
  EXPECT_EQ(found - release.assets.data(), 3);
  EXPECT_EQ(find_checksum_asset(release_with({"b.zip.dgst"}), "a.zip"), nullptr);
}

}  // namespace
}  // namespace vpn_core
