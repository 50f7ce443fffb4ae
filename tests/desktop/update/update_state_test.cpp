/*
 * Drives the update state through its change functions directly, with no host or updater behind
 * them. Each change returns a snapshot with the next revision and sends the same snapshot through
 * the sink, where Sent keeps it both parsed and as raw text. The tests compare the returned, sent
 * and stored forms, and use the revision to show that no change is lost or counted twice, even
 * with several threads writing.
 */
#include "desktop/update/update_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"

namespace orvane {
namespace {

struct Sent {
  std::mutex mutex;
  std::vector<vpn_core::Json> snapshots;
  std::vector<std::string> texts;
  vpn_core::EventSink sink = [this](std::string_view name, std::string_view payload) {
    EXPECT_EQ(name, "vpn://app-update");
    // The concurrent test calls this sink from four threads, and both vectors must grow in step.
    std::lock_guard lock(mutex);
    snapshots.push_back(*vpn_core::parse_json(payload));
    texts.emplace_back(payload);
  };
};

TEST(UpdateState, StartsIdleAtRevisionZero) {
  UpdateState state("0.2.0");
  // Compared as text, which also fixes the order of the keys and that absent values are written as
  // null rather than left out.
  EXPECT_EQ(serialize_update_snapshot(read_update_snapshot(state)),
            R"({"revision":0,"enabled":true,"phase":"idle","currentVersion":"0.2.0","version":null,"notes":null,)"
            R"("downloaded":0,"total":null,"checkedAt":null,"error":null})");
  EXPECT_FALSE(state.found_update());
  EXPECT_FALSE(state.operation_lock().is_held());
}

TEST(UpdateState, EveryChangeIsOneRevisionAndOneEvent) {
  UpdateState state("0.2.0");
  Sent sent;
  begin_update_check(state, sent.sink);
  const UpdateSnapshot found =
      finish_update_check(state, sent.sink, FoundUpdate{"0.3.0", "Исправления"}, 1'700'000'000'000);
  EXPECT_EQ(found.phase, UpdatePhase::Available);
  EXPECT_EQ(state.found_update(), (FoundUpdate{"0.3.0", "Исправления"}));
  begin_update_download(state, sent.sink);
  report_update_download(state, sent.sink, 512, std::nullopt);
  report_update_download(state, sent.sink, 1024, 4096);
  // The size given here becomes both downloaded and total, replacing the 1024 reported before.
  const UpdateSnapshot installing = mark_update_installing(state, sent.sink, 4096);
  const UpdateSnapshot failed = fail_update(state, sent.sink, "установщик не запустился");

  // Two events from the check, one for the start of the download, two progress reports, one for
  // installing and one for the failure.
  ASSERT_EQ(sent.snapshots.size(), 7u);
  for (std::size_t i = 0; i < sent.snapshots.size(); ++i) EXPECT_EQ(sent.snapshots[i]["revision"], i + 1);
  EXPECT_EQ(sent.snapshots[0]["phase"], "checking");
  EXPECT_EQ(sent.snapshots[1]["checkedAt"], 1'700'000'000'000u);
  EXPECT_EQ(sent.snapshots[3]["total"], nullptr);
  EXPECT_EQ(sent.snapshots[4]["downloaded"], 1024);
  EXPECT_EQ(installing.downloaded, 4096u);
  EXPECT_EQ(installing.total, 4096u);
  // A failure after a successful check keeps what the check found.
  EXPECT_EQ(failed.phase, UpdatePhase::Error);
  EXPECT_EQ(failed.version, "0.3.0");
  EXPECT_EQ(failed.notes, "Исправления");
  EXPECT_EQ(failed.error, "установщик не запустился");
  // The returned snapshot serializes to exactly the text that was sent last.
  EXPECT_EQ(serialize_update_snapshot(failed), sent.texts.back());
  EXPECT_EQ(read_update_snapshot(state), failed);

  // A new check clears the error; finding nothing then clears the version and what was found.
  EXPECT_EQ(begin_update_check(state, sent.sink).error, std::nullopt);
  const UpdateSnapshot none = finish_update_check(state, sent.sink, std::nullopt, 1'700'000'100'000);
  EXPECT_EQ(none.phase, UpdatePhase::UpToDate);
  EXPECT_EQ(none.version, std::nullopt);
  EXPECT_EQ(none.notes, std::nullopt);
  EXPECT_FALSE(state.found_update());
  // Seven changes before, then the start and the end of the second check.
  EXPECT_EQ(none.revision, 9u);
}

TEST(UpdateState, ConcurrentChangesNeverShareARevision) {
  UpdateState state("0.2.0");
  Sent sent;
  {
    // The jthreads join when this scope closes, so the snapshots can be read below without the
    // mutex.
    std::vector<std::jthread> writers;
    for (int i = 0; i < 4; ++i) {
      writers.emplace_back([&] {
        for (int j = 0; j < 50; ++j) report_update_download(state, sent.sink, j, std::nullopt);
      });
    }
  }
  std::vector<std::uint64_t> revisions;
  for (const auto& snapshot : sent.snapshots) revisions.push_back(snapshot["revision"].get<std::uint64_t>());
  // Sorted because the test does not require events to arrive in revision order. A duplicate would
  // then show: a second 7 would land at index 7, where 8 is expected.
  std::sort(revisions.begin(), revisions.end());
  ASSERT_EQ(revisions.size(), 200u);
  for (std::size_t i = 0; i < revisions.size(); ++i) EXPECT_EQ(revisions[i], i + 1);
}

}  // namespace
}  // namespace orvane
