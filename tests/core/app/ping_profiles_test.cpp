#include "core/app/ping_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "tests/core/app/probe_fixture.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/stand_in_resolver.h"

namespace vpn_core {
namespace {

using orvane_test::ProbeAppFixture;

std::set<Uuid> ids_of(const std::vector<PingResult>& results) {
  std::set<Uuid> ids;
  for (const PingResult& result : results) ids.insert(result.id);
  return ids;
}

class PingProfiles : public ProbeAppFixture {
 protected:
  PingProfiles() {
    Profile info = server("Осталось 5 ГБ", 443);
    info.address = "127.0.0.1";  // a provider's information row
    placeholder_a = add(info);
    Profile unset = server("Продлите подписку", 1);
    placeholder_b = add(unset);
    open = add(server("Открытый", listener.port()));
    refused = add(server("Закрытый", closed.port()));
    named = add([&] {
      Profile profile = server("По имени", listener.port());
      profile.address = "vpn.test";
      return profile;
    }());
  }

  orvane_test::OpenPort listener;
  orvane_test::ClosedPort closed;
  orvane_test::StandInResolver names{{{"vpn.test", {"127.0.0.1"}}}};
  Uuid placeholder_a, placeholder_b, open, refused, named;
};

TEST_F(PingProfiles, EmptyIdsProbeEveryServerButThePlaceholders) {
  const auto results = ping_profiles(*app, {}, names.resolver());
  EXPECT_EQ(ids_of(results), (std::set<Uuid>{open, refused, named}));
  for (const PingResult& result : results) {
    EXPECT_EQ(result.latency_ms.has_value(), result.id != refused);
    EXPECT_EQ(result.error.has_value(), result.id == refused);
  }
}

TEST_F(PingProfiles, OnlyTheNamedServersAreProbed) {
  const auto some = ping_profiles(*app, {refused, Uuid::random_v4(), named}, names.resolver());
  EXPECT_EQ(ids_of(some), (std::set<Uuid>{refused, named}));
  EXPECT_TRUE(ping_profiles(*app, {placeholder_a, placeholder_b}, names.resolver()).empty());
  EXPECT_TRUE(ping_profiles(*app, {Uuid::random_v4()}, names.resolver()).empty());
}

TEST_F(PingProfiles, TheStoreStaysUsableWhileProbing) {
  // store_lock is only held to copy the targets: a slow probe does not keep the store from others.
  // The lookup never answers: the probe ends only at its own limit.
  orvane_test::StandInResolver slow({{"vpn.test", {"127.0.0.1"}}}, orvane_test::kEventLimit);
  auto probing = std::async(std::launch::async, [&] { return ping_profiles(*app, {named}, slow.resolver()); });
  ASSERT_TRUE(orvane_test::eventually([&] { return slow.calls() == 1; })) << "the probe never looked the name up";
  { auto store = app->store_lock.lock(); }
  EXPECT_EQ(probing.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the store was free only once the probe had ended";
  probing.get();
}

}  // namespace
}  // namespace vpn_core
