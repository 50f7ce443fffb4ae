/*
 * Checks the decision whether a subscription should be fetched now, against a fixed present time.
 * Rows give times as seconds ago, and subscription_of() turns them into absolute times, leaving
 * unset what a row does not name. The rows also fix the order of the rules: an owed JSON probe
 * wins over the back-off after a failure, and the back-off wins over the age of the last update,
 * even if there never was one.
 */
#include "core/import/refresh_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpn_core {
namespace {

// Far larger than any age in the table, so the unsigned subtractions in subscription_of() do not
// wrap below zero.
constexpr std::uint64_t kNow = 1'800'000'000;

// The defaults describe a subscription that owes no probe and is not due, so each row names just
// what matters to it.
struct Case {
  std::string name;
  std::optional<std::uint64_t> updated_ago;
  std::optional<std::uint64_t> attempt_ago;
  bool has_error = false;
  std::optional<std::uint32_t> interval_hours;
  SubscriptionFormat format = SubscriptionFormat::XrayJson;
  bool json_probed = true;
  bool provider_configs = true;
  bool due = false;
};

Subscription subscription_of(const Case& c) {
  Subscription s;
  s.name = c.name;
  s.url = "https://panel.example/sub";
  if (c.updated_ago) s.updated_at = kNow - *c.updated_ago;
  if (c.attempt_ago) s.last_attempt_at = kNow - *c.attempt_ago;
  if (c.has_error) s.last_error = "ошибка сети: сервер не ответил вовремя";
  s.update_interval_hours = c.interval_hours;
  s.format = c.format;
  s.json_probed = c.json_probed;
  return s;
}

TEST(SubscriptionRefreshDue, Table) {
  constexpr std::uint64_t kHour = 3600;
  constexpr auto kLinks = SubscriptionFormat::Links;
  // Limits are tested from both sides, and reaching one counts as due. The default is 12 hours, or
  // 43200 s: 43199 is not yet due. An interval of 0 means the default, and 1000 hours is cut to
  // 168, or 604800 s. The back-off lasts 1800 s and needs both an error and an attempt time; if
  // either is missing, age alone decides.
  const std::vector<Case> cases = {
      {.name = "never fetched", .due = true},
      {.name = "fresh", .updated_ago = 60, .attempt_ago = 60},
      {.name = "default interval not yet", .updated_ago = 12 * kHour - 1},
      {.name = "default interval reached", .updated_ago = 12 * kHour, .due = true},
      {.name = "interval 0 uses the default", .updated_ago = 12 * kHour - 1, .interval_hours = 0},
      {.name = "interval 0 reached", .updated_ago = 12 * kHour, .interval_hours = 0, .due = true},
      {.name = "one hour reached", .updated_ago = kHour, .interval_hours = 1, .due = true},
      {.name = "one hour not yet", .updated_ago = kHour - 1, .interval_hours = 1},
      {.name = "capped at a week", .updated_ago = 168 * kHour, .interval_hours = 1000, .due = true},
      {.name = "below the cap", .updated_ago = 168 * kHour - 1, .interval_hours = 1000},
      {.name = "recent failure holds off", .updated_ago = 30 * kHour, .attempt_ago = 1799, .has_error = true},
      {.name = "recent failure, never fetched", .attempt_ago = 10, .has_error = true},
      {.name = "failure 1800 s ago", .updated_ago = 30 * kHour, .attempt_ago = 1800, .has_error = true, .due = true},
      {.name = "attempt without error", .updated_ago = 30 * kHour, .attempt_ago = 10, .due = true},
      {.name = "error without attempt time", .updated_ago = 30 * kHour, .has_error = true, .due = true},
      {.name = "probe owed", .updated_ago = 60, .format = kLinks, .json_probed = false, .due = true},
      {.name = "probe owed during back-off",
       .updated_ago = 60,
       .attempt_ago = 10,
       .has_error = true,
       .format = kLinks,
       .json_probed = false,
       .due = true},
      {.name = "probe done", .updated_ago = 60, .format = kLinks, .json_probed = true},
      {.name = "probe not wanted",
       .updated_ago = 60,
       .format = kLinks,
       .json_probed = false,
       .provider_configs = false},
      {.name = "json format owes no probe", .updated_ago = 60, .json_probed = false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subscription_refresh_due(kNow, c.provider_configs, subscription_of(c)), c.due) << c.name;
  }
}

TEST(SubscriptionRefreshDue, TimesLaterThanNowCountAsNoTimePassed) {
  Subscription s;
  s.format = SubscriptionFormat::XrayJson;
  s.json_probed = true;
  // Subtracting this from kNow in unsigned arithmetic would wrap to a huge age and make the
  // subscription due; it must count as age 0.
  s.updated_at = kNow + 100;
  EXPECT_FALSE(subscription_refresh_due(kNow, true, s));
  // At 20 hours the update is past the default of 12, so the back-off alone keeps the next check
  // false.
  s.updated_at = kNow - 20 * 3600;
  s.last_error = "x";
  s.last_attempt_at = kNow + 5000;  // the clock went back: still backing off
  EXPECT_FALSE(subscription_refresh_due(kNow, true, s));
}

}  // namespace
}  // namespace vpn_core
