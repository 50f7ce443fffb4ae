/*
 * Checks how a subscription record moves between JSON text and the Subscription struct, in both
 * directions. Several tests append extra keys to a minimal valid record, run the text through
 * parse_json and subscription_from_json, and then look at the fields or at the text written back.
 * The compact and the pretty writer are compared with literal text, so key order and spacing are
 * fixed here as well. A table of refused texts marks the limits of what the reader accepts.
 */
#include "core/storage/subscription.h"

#include <gtest/gtest.h>

#include "core/storage/record_text.h"

namespace vpn_core {
namespace {

constexpr const char* kId = "7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d";

// Joins the two reading steps and passes on the error of whichever failed, so a refusal seen
// through this helper may come from the JSON parser or from the record's own rules.
std::expected<Subscription, JsonError> read(const std::string& text) {
  auto json = parse_json(text);
  if (!json) return std::unexpected(json.error());
  return subscription_from_json(*json);
}

// The extra text lands just before the closing brace, so a non-empty one must start with a comma:
// ,"format":null gives a well-formed object, while the same text without the comma would be
// refused for its syntax and prove nothing.
std::string minimal_with(const std::string& extra) {
  return std::string(R"({"id":")") + kId + R"(","name":"Провайдер","url":"https://panel.example/sub/t0ken")" + extra +
         "}";
}

TEST(SubscriptionJson, MinimalRecordTakesDefaultsAndWritesAllFifteenKeys) {
  auto subscription = read(minimal_with(""));
  ASSERT_TRUE(subscription) << subscription.error().text();
  Subscription expected;
  expected.id = *Uuid::parse(kId);
  expected.name = "Провайдер";
  expected.url = "https://panel.example/sub/t0ken";
  EXPECT_EQ(*subscription, expected);
  // Absent optional values are written as null instead of being left out, and the keys come in
  // this fixed order; the comparison is on the whole string, so adding or moving a key in the
  // writer means changing this text.
  EXPECT_EQ(subscription_to_json(*subscription),
            std::string(R"({"id":")") + kId +
                R"(","name":"Провайдер","url":"https://panel.example/sub/t0ken","format":"links","jsonProbed":false,)"
                R"("updatedAt":null,"lastAttemptAt":null,"updateIntervalHours":null,"traffic":null,"supportUrl":null,)"
                R"("webPageUrl":null,"announce":null,"lastError":null,"refillAt":null,"deviceBound":false})");
}

TEST(SubscriptionJson, FullRecordRoundTripsInPrettyForm) {
  // This text serves as both input and expected output, so it has to be laid out just as the file
  // writer does it: two-space indentation and no line feed after the closing brace.
  const std::string full = std::string(R"({
  "id": ")") + kId + R"(",
  "name": "Провайдер",
  "url": "https://panel.example/sub/t0ken",
  "format": "xray-json",
  "jsonProbed": true,
  "updatedAt": 1765800000,
  "lastAttemptAt": 18446744073709551615,
  "updateIntervalHours": 4294967295,
  "traffic": {
    "upload": 0,
    "download": 18446744073709551615,
    "total": 107374182400,
    "expire": 1767225600
  },
  "supportUrl": "https://t.me/support",
  "webPageUrl": "https://panel.example",
  "announce": "Новые серверы\n«скоро»",
  "lastError": "подписка: ошибка",
  "refillAt": 0,
  "deviceBound": true
})";
  auto subscription = read(full);
  ASSERT_TRUE(subscription) << subscription.error().text();
  // The largest 64-bit and 32-bit unsigned values must survive exactly. A reader that went through
  // double would round 2^64 - 1 up to 2^64.
  EXPECT_EQ(subscription->last_attempt_at, 18446744073709551615ULL);
  EXPECT_EQ(subscription->update_interval_hours, 4294967295U);
  EXPECT_EQ(subscription_to_file_text(*subscription), full);
}

TEST(SubscriptionJson, UnknownKeysAreDroppedAndNullsReadAsAbsent) {
  // "Format" with a capital F counts as an unknown key: its value "?" is ignored, although a bad
  // value under "format" refuses the record.
  auto subscription = read(minimal_with(
      R"(,"extra":{"deep":[1,2]},"Format":"?","updatedAt":null,"traffic":{"upload":1,"download":2,"total":3,"expire":null,"x":0},"announce":null)"));
  ASSERT_TRUE(subscription) << subscription.error().text();
  EXPECT_EQ(subscription->updated_at, std::nullopt);
  EXPECT_EQ(subscription->traffic, (TrafficInfo{1, 2, 3, std::nullopt}));
  const std::string written = subscription_to_json(*subscription);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_NE(written.find(R"("traffic":{"upload":1,"download":2,"total":3,"expire":null})"), std::string::npos);

  // A missing expire means the same as a null one, but the traffic object itself must be there for
  // the dereference below.
  auto without = read(minimal_with(R"(,"traffic":{"upload":1,"download":2,"total":3})"));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->traffic->expire, std::nullopt);
  auto no_quota = read(minimal_with(R"(,"traffic":null)"));
  ASSERT_TRUE(no_quota);
  EXPECT_EQ(no_quota->traffic, std::nullopt);
}

TEST(SubscriptionJson, EveryStandardUuidFormReadsAndIsWrittenHyphenatedLowerCase) {
  for (const std::string id : {"7E9A4C2B-1D3F-4A5B-8C6D-0E1F2A3B4C5D", "{7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d}",
                               "urn:uuid:7e9a4c2b-1d3f-4a5b-8C6D-0e1f2a3b4c5d", "7e9a4c2b1d3f4a5b8c6d0e1f2a3b4c5d"}) {
    auto subscription = read(R"({"id":")" + id + R"(","name":"n","url":"u"})");
    ASSERT_TRUE(subscription) << id;
    // The id is compared as text after writing, so upper case, braces, the urn prefix and missing
    // hyphens must each end up as the spelling in kId.
    EXPECT_EQ(parse_json(subscription_to_json(*subscription)).value()["id"], kId);
  }
}

TEST(SubscriptionJson, StrictFieldsRejectTheRecord) {
  // Each text breaks one rule. The numbers sit just past their limits: 18446744073709551616 is
  // 2^64 and 4294967296 is 2^32, one above what the round trip accepts. 1e3 is refused although it
  // equals 1000, because the notation counts too. Null is refused for format, jsonProbed and
  // upload, which differ in this from updatedAt and expire.
  const std::vector<std::string> refused = {
      R"("subscription")",
      "null",
      "[1]",
      R"({"name":"n","url":"u"})",
      R"({"id":"7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d","url":"u"})",
      R"({"id":"7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d","name":"n"})",
      R"({"id":"7e9a4c2b-1d3f-4a5b-8c6d","name":"n","url":"u"})",
      R"({"id":null,"name":"n","url":"u"})",
      minimal_with(R"(,"name":"twice")"),
      minimal_with(R"(,"format":"Links")"),
      minimal_with(R"(,"format":null)"),
      minimal_with(R"(,"jsonProbed":null)"),
      minimal_with(R"(,"deviceBound":"true")"),
      minimal_with(R"(,"updatedAt":-1)"),
      minimal_with(R"(,"updatedAt":1.5)"),
      minimal_with(R"(,"updatedAt":1e3)"),
      minimal_with(R"(,"refillAt":18446744073709551616)"),
      minimal_with(R"(,"updateIntervalHours":4294967296)"),
      minimal_with(R"(,"traffic":{})"),
      minimal_with(R"(,"traffic":{"upload":null,"download":2,"total":3})"),
      minimal_with(R"(,"traffic":"none")"),
      minimal_with(R"(,"traffic":{"upload":1,"download":2,"total":3,"expire":-5})"),
      minimal_with(R"(,"lastError":5)"),
  };
  for (const std::string& text : refused) EXPECT_FALSE(read(text)) << text;
}

}  // namespace
}  // namespace vpn_core
