/*
 * Runs update checks against a local release host and follows each result through the returned
 * snapshot, the stored found update and the events sent. A check publishes "checking", builds its
 * updater through the factory it is given, reads the manifest and ends as Available, UpToDate or
 * Error. The state outlives single checks, so several tests run one check first to see what the
 * next keeps or clears. The last test moves a manual clock to trigger the background task.
 */
#include "desktop/update/update_check.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/base/latch.h"
#include "tests/desktop/update/update_fixture.h"
#include "tests/support/lib/eventually.h"

namespace orvane {
namespace {

using orvane_test::UpdateFlow;
using vpn_core::Json;

// Ends with a space because the reason is appended to it directly.
constexpr std::string_view kCheckFailed =
    "Не удалось проверить обновления. Проверьте доступ к GitHub и повторите попытку. ";

TEST_F(UpdateFlow, CheckFindsANewerReleaseAndKeepsItForTheInstallation) {
  publish("0.3.0", "installer bytes");
  const UpdateSnapshot snapshot = run_update_check(state, emit, make_updater());
  EXPECT_EQ(snapshot.phase, UpdatePhase::Available);
  EXPECT_EQ(snapshot.version, "0.3.0");
  EXPECT_EQ(snapshot.notes, "Что нового в 0.3.0");
  EXPECT_TRUE(snapshot.checked_at > 1'700'000'000'000u);
  const auto found = state.found_update();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->installer_url, host.base_url() + "/download/" + std::string(orvane_test::kInstallerName));
  EXPECT_TRUE(found->signature.starts_with("untrusted comment: "));

  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["phase"], "checking");
  // The revision rises by one with each published change, so the two events carry 1 and 2.
  EXPECT_EQ(sent[0]["revision"], 1);
  EXPECT_EQ(sent[1]["phase"], "available");
  EXPECT_EQ(sent[1]["revision"], 2);
  EXPECT_FALSE(state.operation_lock().is_held());
  EXPECT_FALSE(busy_gate.is_held());
}

TEST_F(UpdateFlow, ANewerVersionOnlyIsOffered) {
  // The same version, an older one, a prerelease of it and the same version with build metadata:
  // none ranks above 0.2.0.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-rc.1", "0.2.0+build.5"}) {
    // Each round first finds 0.3.0, so that the second check has a stored update to clear; without
    // this the empty result would prove nothing.
    publish("0.3.0", "installer");
    ASSERT_EQ(run_update_check(state, emit, make_updater()).phase, UpdatePhase::Available);
    publish(version, "installer");
    const UpdateSnapshot snapshot = run_update_check(state, emit, make_updater());
    EXPECT_EQ(snapshot.phase, UpdatePhase::UpToDate) << version;
    EXPECT_EQ(snapshot.version, std::nullopt);
    EXPECT_EQ(snapshot.notes, std::nullopt);
    EXPECT_FALSE(state.found_update()) << version;
  }
}

TEST_F(UpdateFlow, AFailedCheckIsAnErrorAndKeepsWhatAnEarlierOneFound) {
  publish("0.3.0", "installer");
  run_update_check(state, emit, make_updater());
  const auto kept = state.found_update();

  struct Case {
    int status;
    std::string body;
    std::string reason;
  };
  // The last two bodies have no usable platform entry either, yet the errors name the version and
  // the notes, so those are checked before the platform.
  const std::vector<Case> cases = {
      {404, R"({"message":"Not Found"})", "ошибка сети: сервер ответил кодом 404"},
      {200, "<html>not json</html>", "описание выпуска не является JSON"},
      {200, R"({"version":"0.3.0","platforms":{}})", "в описании выпуска нет установщика для"},
      {200, R"({"version":"1.2.3-../../x","platforms":{}})", "версия в описании выпуска записана неверно"},
      {200, R"({"version":"0.3.0","notes":")" + std::string(70'000, 'n') + R"("})",
       "примечания к выпуску длиннее 65536 байт"},
  };
  for (const Case& c : cases) {
    answer_manifest(c.status, c.body);
    const UpdateSnapshot snapshot = run_update_check(state, emit, make_updater());
    EXPECT_EQ(snapshot.phase, UpdatePhase::Error) << c.body.substr(0, 40);
    ASSERT_TRUE(snapshot.error);
    EXPECT_TRUE(snapshot.error->starts_with(std::string(kCheckFailed) + c.reason)) << *snapshot.error;
    // The version from the earlier check stays in the snapshot next to the error, matching the
    // update still stored.
    EXPECT_EQ(snapshot.version, "0.3.0");
    EXPECT_EQ(state.found_update(), kept);
  }
}

TEST_F(UpdateFlow, AnUnusableKeyFailsTheCheck) {
  orvane::UpdaterSettings broken = settings();
  broken.public_key = "not a key";
  // The key is read when the factory runs inside the check, so a bad one ends as an Error snapshot
  // like a network failure does.
  const UpdateSnapshot snapshot = run_update_check(state, emit, [&] { return Updater::make(broken); });
  EXPECT_EQ(snapshot.phase, UpdatePhase::Error);
  EXPECT_EQ(snapshot.error, std::string(kCheckFailed) + "открытый ключ обновлений не в base64");
}

TEST_F(UpdateFlow, ASecondCheckWhileOneRunsAnswersTheSnapshotAndSendsNothing) {
  publish("0.3.0", "installer");
  vpn_core::Latch second_done(1);
  const MakeUpdater real = make_updater();
  // Holds the first check between its "checking" event and its request until the latch opens,
  // which keeps it running for as long as the second call needs.
  const MakeUpdater waiting = [&] {
    second_done.wait();
    return real();
  };
  // Needs a thread of its own: on this one the factory would wait for a count_down that could not
  // be reached.
  auto first = std::async(std::launch::async, [&] { return run_update_check(state, emit, waiting); });
  while (event_count() == 0) std::this_thread::yield();  // the first has published "checking"

  const UpdateSnapshot second = run_update_check(state, emit, real);
  EXPECT_EQ(second.phase, UpdatePhase::Checking);
  // Still the revision of the first check's event, so the second call changed nothing in the
  // state.
  EXPECT_EQ(second.revision, 1u);
  EXPECT_EQ(event_count(), 1u);
  second_done.count_down();
  EXPECT_EQ(first.get().phase, UpdatePhase::Available);
  EXPECT_EQ(event_count(), 2u);
  EXPECT_EQ(host.requests_to("/repos/").size(), 1u);
}

TEST_F(UpdateFlow, TheTaskChecksThirtySecondsAfterStartThenSixHoursAfterEachCheckEnded) {
  publish("0.3.0", "installer");
  auto shared = std::make_shared<UpdateState>("0.2.0");
  vpn_core::ManualClock clock;
  UpdateCheckTask task(shared, emit, make_updater(), clock);
  // Waits until the task is asleep before time moves. If the clock were advanced earlier, the
  // deadline would be counted from the later time and the 29 and 1 second steps would miss it.
  ASSERT_TRUE(clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
  EXPECT_EQ(clock.next_deadline(), clock.now() + std::chrono::seconds(30));
  clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(host.requests_to("/repos/").size(), 0u);
  clock.advance(std::chrono::seconds(1));
  // The second sleep begins after the check has ended, so the request count and the snapshot can
  // be read without a race.
  ASSERT_TRUE(clock.wait_for_sleeps_begun(2, orvane_test::kEventLimit));
  EXPECT_EQ(host.requests_to("/repos/").size(), 1u);
  EXPECT_EQ(shared->snapshot().phase, UpdatePhase::Available);
  // The clock stood still during the check, so its end is now.
  EXPECT_EQ(clock.next_deadline(), clock.now() + std::chrono::seconds(21600));
  // 21600 seconds are six hours, the whole interval in one step.
  clock.advance(std::chrono::seconds(21600));
  ASSERT_TRUE(clock.wait_for_sleeps_begun(3, orvane_test::kEventLimit));
  EXPECT_EQ(host.requests_to("/repos/").size(), 2u);
}

}  // namespace
}  // namespace orvane
