/*
 * Checks how a panel's response headers become SubscriptionMetadata and how that metadata is laid
 * over a stored subscription. Most tests feed one header through read_one and compare one field,
 * so each table shows the rule for a single value: what is accepted, rounded, cut or dropped. The
 * last test passes the result to apply_subscription_metadata and checks which stored fields
 * change.
 */
#include "core/import/subscription_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/base64.h"

namespace vpn_core {
namespace {

SubscriptionMetadata read_one(const std::string& name, const std::string& value) {
  return read_subscription_headers({{name, value}});
}

TEST(SubscriptionHeaders, NoHeadersGiveNothing) {
  EXPECT_EQ(read_subscription_headers({}), SubscriptionMetadata{});
  EXPECT_EQ(read_subscription_headers({{"content-type", "text/plain"}}), SubscriptionMetadata{});
}

TEST(SubscriptionHeaders, HeaderTextTakesTheFirstValueOfAnyLetterCaseTrimmedAndRepaired) {
  const ResponseHeaders headers = {{"X-Other", "x"}, {"Profile-Title", "  first \t"}, {"profile-title", "second"}};
  EXPECT_EQ(header_text(headers, "profile-title"), "first");
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  // The byte FF is not valid UTF-8 and is replaced by U+FFFD.
  EXPECT_EQ(header_text({{"announce",
                          "a\xFF"
                          "b"}},
                        "announce"),
            "a\uFFFDb");
  EXPECT_EQ(header_text({{"announce", "   "}}, "announce"), std::nullopt);
  // An empty first value hides a later one.
  EXPECT_EQ(header_text({{"announce", ""}, {"announce", "later"}}, "announce"), std::nullopt);
  EXPECT_EQ(header_text(headers, "missing"), std::nullopt);
}

TEST(SubscriptionHeaders, TitlePlainBase64AndCut) {
  const std::string russian = "Мой VPN — Premium";
  struct Case {
    std::string value;
    std::optional<std::string> title;
  };
  // A value with the prefix is decoded and trimmed, in the standard or the URL-safe alphabet. If
  // decoding fails or leaves nothing there is no title, and the raw text is not shown instead.
  // Titles over 80 characters keep the first 80 and gain an ellipsis, so exactly 80 stay as they
  // are.
  const std::vector<Case> cases = {
      {"Plain title", "Plain title"},
      {"base64:" + encode_base64(russian), russian},
      {"base64:" + encode_base64("  " + russian + "  ", Base64Alphabet::UrlSafe, false), russian},
      {"base64:" + encode_base64("   "), std::nullopt},
      {"base64:not base64!", std::nullopt},
      {"base64:" + encode_base64("\xFF\xFE"), std::nullopt},  // decodes, but not to UTF-8
      {"base64:", std::nullopt},
      {"Base64:" + encode_base64("x"), "Base64:" + encode_base64("x")},  // the prefix is lower case only
      {std::string(100, 'a'), std::string(80, 'a') + "\u2026"},
      {std::string(80, 'a'), std::string(80, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one("profile-title", c.value).title, c.title) << c.value;

  // Each ж takes two bytes, so the cut has to count characters: 80 of them are 160 bytes, and a
  // cut by bytes would leave 40.
  std::string long_russian;
  for (int i = 0; i < 90; ++i) long_russian += "ж";
  std::string cut;
  for (int i = 0; i < 80; ++i) cut += "ж";
  EXPECT_EQ(read_one("profile-title", long_russian).title, cut + "\u2026");
}

TEST(SubscriptionHeaders, UserinfoQuota) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // From 2^50 bytes on, a total is stored as 0, while one byte less is kept.
  constexpr std::uint64_t kPib = std::uint64_t{1} << 50;
  struct Case {
    std::string value;
    std::optional<TrafficInfo> traffic;
  };
  // Pairs are split at semicolons and then at the first equals sign, so total=7=8 has the value
  // 7=8, which is no number. Fractions are cut off (2.99 gives 2), and 2^64 is held at the largest
  // 64-bit value. A later readable value replaces an earlier one, an unreadable one leaves it.
  // Without a single readable known key there is no traffic at all, while expire=0 gives traffic
  // without an expiry.
  const std::vector<Case> cases = {
      {"upload=1024; download=2048; total=4096; expire=1767225600", TrafficInfo{1024, 2048, 4096, 1767225600}},
      {"upload=1.9e3; total=5", TrafficInfo{1900, 0, 5, std::nullopt}},
      {"total=" + std::to_string(kPib), TrafficInfo{0, 0, 0, std::nullopt}},
      {"total=" + std::to_string(kPib - 1), TrafficInfo{0, 0, kPib - 1, std::nullopt}},
      {"total=1e300", TrafficInfo{0, 0, 0, std::nullopt}},
      {"expire=0", TrafficInfo{0, 0, 0, std::nullopt}},
      {"plan=gold; days=30", std::nullopt},
      {"download=-5", std::nullopt},
      {"download=+7", TrafficInfo{0, 7, 0, std::nullopt}},
      {"upload=18446744073709551616", TrafficInfo{kMax, 0, 0, std::nullopt}},
      {"upload=1e400", std::nullopt},  // infinite
      {"upload=inf; download=nan; total=", std::nullopt},
      {"upload=2.99", TrafficInfo{2, 0, 0, std::nullopt}},
      {" UPLOAD = 5 ;;Download=6;junk;total=7=8", TrafficInfo{5, 6, 0, std::nullopt}},
      {"upload=1; upload=9", TrafficInfo{9, 0, 0, std::nullopt}},
      {"upload=1; upload=x", TrafficInfo{1, 0, 0, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one("subscription-userinfo", c.value).traffic, c.traffic) << c.value;
}

TEST(SubscriptionHeaders, UpdateIntervalRoundsUpAndCaps) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> hours;
  };
  // Rounding up keeps a small positive interval from becoming zero: 0.0001 gives 1 hour. Larger
  // values stop at 4294967295, the 32-bit maximum; zero, negative, infinite and unreadable values
  // give no interval.
  const std::vector<Case> cases = {
      {"12", 12},
      {"1.2", 2},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"1e10", 4294967295u},
      {"4294967295", 4294967295u},
      {"0.0001", 1},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"+24", 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_one("profile-update-interval", c.value).update_interval_hours, c.hours) << c.value;
  }
}

TEST(SubscriptionHeaders, SupportAndWebPageLinksAreHttpOnlyAndNormalised) {
  struct Case {
    std::string value;
    std::optional<std::string> url;
  };
  // Scheme and host are lowered, the default port 443 is dropped and an empty path becomes a
  // slash, while the letter case of the path stays. Values that are not http or https addresses
  // give no link.
  const std::vector<Case> cases = {
      {"https://support.example", "https://support.example/"},
      {"  HTTPS://Support.Example:443/Help?x=1 ", "https://support.example/Help?x=1"},
      {"http://example.com:8080/a", "http://example.com:8080/a"},
      {"tg://resolve?domain=support_bot", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"support.example", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_one("support-url", c.value).support_url, c.url) << c.value;
    EXPECT_EQ(read_one("profile-web-page-url", c.value).web_page_url, c.url) << c.value;
  }
}

TEST(SubscriptionHeaders, AnnounceRefillDateAndDeviceBinding) {
  EXPECT_EQ(read_one("announce", "Плановые работы в 03:00").announce, "Плановые работы в 03:00");
  EXPECT_EQ(read_one("announce", "base64:" + encode_base64("Новости")).announce, "Новости");
  // Announcements are cut at 500 characters, where titles stop at 80.
  EXPECT_EQ(read_one("announce", std::string(600, 'n')).announce, std::string(500, 'n') + "\u2026");

  struct RefillCase {
    std::string value;
    std::optional<std::uint64_t> refill;
  };
  // Unlike the interval and the quota, this date takes whole numbers only, so 1.5 is refused and
  // not rounded; zero counts as no date.
  for (const RefillCase& c : std::vector<RefillCase>{{"1767225600", 1767225600},
                                                     {"+5", 5},
                                                     {"0", std::nullopt},
                                                     {"1.5", std::nullopt},
                                                     {"-1", std::nullopt},
                                                     {"soon", std::nullopt}}) {
    EXPECT_EQ(read_one("subscription-refill-date", c.value).refill_at, c.refill) << c.value;
  }

  struct BoundCase {
    std::string value;
    bool bound;
  };
  for (const BoundCase& c :
       std::vector<BoundCase>{{" TRUE ", true}, {"true", true}, {"1", false}, {"yes", false}, {"false", false}}) {
    EXPECT_EQ(read_one("x-hwid-active", c.value).device_bound, c.bound) << c.value;
  }
}

// Each field a panel can set holds a value here, so a field that is wrongly left alone shows up in
// the comparison. The two times differ from each other and from the new ones.
Subscription stored_subscription() {
  Subscription s;
  s.id = Uuid::random_v4();
  s.name = "panel.example";
  s.url = "https://panel.example/sub/token";
  s.format = SubscriptionFormat::XrayJson;
  s.json_probed = true;
  s.updated_at = 10;
  s.last_attempt_at = 20;
  s.update_interval_hours = 6;
  s.traffic = TrafficInfo{1, 2, 3, 4};
  s.support_url = "https://old.example/";
  s.web_page_url = "https://old.example/page";
  s.announce = "old announcement";
  s.last_error = "подписка: старая ошибка";
  s.refill_at = 99;
  s.device_bound = true;
  return s;
}

TEST(SubscriptionHeaders, ApplyingMetadataReplacesThePanelFieldsAndKeepsTheRest) {
  Subscription s = stored_subscription();
  const Subscription before = s;
  // Metadata without any headers clears the old panel values instead of keeping them; only the
  // name survives a missing title. Both times take the given 1000.
  apply_subscription_metadata(s, read_subscription_headers({}), 1000);
  EXPECT_EQ(s.id, before.id);
  EXPECT_EQ(s.name, "panel.example");  // no title: the name stays
  EXPECT_EQ(s.url, before.url);
  EXPECT_EQ(s.format, SubscriptionFormat::XrayJson);
  EXPECT_TRUE(s.json_probed);
  EXPECT_EQ(s.updated_at, 1000u);
  EXPECT_EQ(s.last_attempt_at, 1000u);
  EXPECT_EQ(s.update_interval_hours, std::nullopt);
  EXPECT_EQ(s.traffic, std::nullopt);
  EXPECT_EQ(s.support_url, std::nullopt);
  EXPECT_EQ(s.web_page_url, std::nullopt);
  EXPECT_EQ(s.announce, std::nullopt);
  EXPECT_EQ(s.last_error, std::nullopt);
  EXPECT_EQ(s.refill_at, std::nullopt);
  EXPECT_FALSE(s.device_bound);

  const SubscriptionMetadata metadata = read_subscription_headers({
      {"profile-title", "base64:" + encode_base64("Провайдер")},
      {"subscription-userinfo", "upload=5; download=6; total=7; expire=8"},
      {"profile-update-interval", "12"},
      {"support-url", "https://t.example"},
      {"profile-web-page-url", "https://w.example/p"},
      {"announce", "новость"},
      {"subscription-refill-date", "1700000000"},
      {"x-hwid-active", "true"},
  });
  // Starts again from the stored state, whose id is random and so differs from before; that is why
  // only the fixed address is compared with it below.
  s = stored_subscription();
  apply_subscription_metadata(s, metadata, 2000);
  EXPECT_EQ(s.name, "Провайдер");
  EXPECT_EQ(s.traffic, (TrafficInfo{5, 6, 7, 8}));
  EXPECT_EQ(s.update_interval_hours, 12u);
  EXPECT_EQ(s.support_url, "https://t.example/");
  EXPECT_EQ(s.web_page_url, "https://w.example/p");
  EXPECT_EQ(s.announce, "новость");
  EXPECT_EQ(s.refill_at, 1700000000u);
  EXPECT_TRUE(s.device_bound);
  EXPECT_EQ(s.updated_at, 2000u);
  EXPECT_EQ(s.last_error, std::nullopt);
  EXPECT_EQ(s.url, before.url);
}

}  // namespace
}  // namespace vpn_core
