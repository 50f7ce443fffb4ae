/*
 * Runs install_app_update against a loopback release host and checks what reaches the launcher,
 * which state and events remain, and what is left on disk. A test publishes a release, runs a
 * check so that the shared UpdateState holds a found version, and then installs; without a find
 * the installation is refused. RecordingLauncher stands in for the platform's launcher and for the
 * program's exit, so a successful run ends in recorded values and the test process lives on.
 */
#include "desktop/update/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "tests/desktop/update/update_fixture.h"
#include "tests/support/lib/files.h"

namespace orvane {
namespace {

using orvane_test::HostedAsset;
using orvane_test::UpdateFlow;

// The failure tests append the expected reason to this prefix and compare with starts_with, so
// further detail after the reason does not break them.
constexpr std::string_view kDownloadFailed = "Не удалось скачать или проверить обновление: ";

// Records what would have been started, with the bytes the file held at that moment.
struct RecordingLauncher {
  // The three vectors grow together, one entry per launch, so the same index in each describes the
  // same start.
  std::vector<std::filesystem::path> launched;
  std::vector<std::string> contents;
  std::vector<platform::InstallMode> modes;
  int exits = 0;

  // The callback that launches captures this, so the recorder must outlive the returned launcher.
  // The check accepts any path, which lets the installation go on to its download.
  InstallerLauncher launcher() {
    return InstallerLauncher{
        .check = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; },
        .launch = [this](const std::filesystem::path& file,
                         platform::InstallMode mode) -> std::expected<void, std::string> {
          launched.push_back(file);
          // An unreadable file is recorded as a marker that cannot equal the installer's bytes, so
          // the comparison in the test fails instead of the launch.
          contents.push_back(orvane_test::read_text(file).value_or("<missing>"));
          modes.push_back(mode);
          return {};
        },
    };
  }
  std::function<void()> exit_app() {
    return [this] { ++exits; };
  }
};

// Keeps the nine permission bits and drops the file type: a regular file's 0100600 becomes 0600. A
// failed stat is reported and yields 0 from the zeroed struct.
unsigned permissions_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Counts folders as well as files at any depth, so an empty download folder left behind gives 1. A
// folder that was never created counts as 0; without that check the iterator's constructor would
// throw.
std::size_t files_under(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::recursive_directory_iterator(folder),
                                                std::filesystem::recursive_directory_iterator()));
}

class Installation : public UpdateFlow {
 protected:
  // Repeated calls share the fixture's state and gate, so they compete for the same locks. The
  // clock is a parameter so that a test can make time stand still.
  std::expected<void, std::string> install(vpn_core::Clock& clock = vpn_core::steady_clock()) {
    return install_app_update(state, busy_gate, *app, emit, make_updater(), recorder.launcher(), recorder.exit_app(),
                              clock);
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on without a
  // found update.
  void check() { ASSERT_EQ(run_update_check(state, emit, make_updater()).phase, UpdatePhase::Available); }

  RecordingLauncher recorder;
  std::string installer = orvane_test::generated_asset_bytes(3 * 1024 * 1024);
};

TEST_F(Installation, StartsExactlyTheVerifiedBytesFromAPrivateFolderAndEndsTheProgram) {
  publish("0.3.0", installer);
  check();
  const auto installed = install();
  ASSERT_TRUE(installed) << installed.error();

  ASSERT_EQ(recorder.launched.size(), 1u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on a
  // mismatch.
  EXPECT_TRUE(recorder.contents[0] == installer);
  EXPECT_EQ(recorder.modes[0], platform::InstallMode::Passive);
  const std::filesystem::path file = recorder.launched[0];
  EXPECT_EQ(file.filename(), "orvane-0.3.0-setup.exe");
  // The expected layout is updates/download-.../orvane-0.3.0-setup.exe, so two steps up from the
  // file lead to the updates folder.
  EXPECT_EQ(file.parent_path().parent_path(), app->data_dir / "updates");
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("download-"));
  EXPECT_EQ(permissions_of(file.parent_path()), 0700u);
  EXPECT_EQ(permissions_of(file), 0600u);
  EXPECT_EQ(recorder.exits, 1);
  // The program is ending: nothing else may start meanwhile.
  EXPECT_TRUE(state.operation_lock().is_held());
  // Success keeps both locks after the call has returned, whereas the refusals and failures tested
  // below give them back.
  EXPECT_TRUE(busy_gate.is_held());

  const UpdateSnapshot snapshot = state.snapshot();
  EXPECT_EQ(snapshot.phase, UpdatePhase::Installing);
  EXPECT_EQ(snapshot.downloaded, installer.size());
  EXPECT_EQ(snapshot.total, installer.size());
  const auto sent = events();
  EXPECT_EQ(sent.back()["phase"], "installing");
  EXPECT_EQ(sent.back()["revision"], snapshot.revision);
  // Revisions start at 0 and each change sends one event, so the number of events since the
  // fixture began, the check's included, equals the latest revision.
  EXPECT_EQ(sent.size(), snapshot.revision);
}

TEST_F(Installation, RefusedDownloadsStartNothingAndLeaveNothing) {
  orvane_test::MinisignKeyPair other;
  std::string tampered = installer;
  // Flips one bit and keeps the length, so the size cannot give the change away and only the
  // signature over the content can.
  tampered[1000] ^= 0x20;
  const std::string good_signature = keys.sign(installer);
  std::string comment_changed = good_signature;
  // 14 is the length of "file:setup.exe", and the replacement is equally long. The text must occur
  // in the signature file: if find returned npos, replace would throw.
  comment_changed.replace(comment_changed.find("file:setup.exe"), 14, "file:other.exe");
  HostedAsset missing;
  missing.status = 404;
  HostedAsset cut;
  cut.content = installer;
  // The connection breaks after 1,572,864 of 3,145,728 bytes.
  cut.cut_after = installer.size() / 2;

  struct Case {
    std::string what;
    std::optional<std::string> signature;
    std::optional<HostedAsset> asset;
    std::string served;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a tampered installer", good_signature, std::nullopt, tampered, "подпись не соответствует файлу"},
      {"a tampered trusted comment", comment_changed, std::nullopt, installer,
       "подпись доверенного комментария не сходится"},
      {"another key's signature", other.sign(installer), std::nullopt, installer, "подпись сделана другим ключом"},
      {"a missing installer", good_signature, missing, installer, "Download request failed with status: 404"},
      {"a truncated download", good_signature, cut, installer, "ошибка сети: ответ сервера оборвался"},
  };
  for (const Case& c : cases) {
    // All cases run on one state and one recorder. Each starts from the Error phase the previous
    // one left, and check() demands that the phase return to Available.
    publish("0.3.0", c.served, c.signature, c.asset);
    check();
    const auto installed = install();
    ASSERT_FALSE(installed) << c.what;
    EXPECT_TRUE(installed.error().starts_with(std::string(kDownloadFailed) + c.reason))
        << c.what << ": " << installed.error();
    const UpdateSnapshot snapshot = state.snapshot();
    EXPECT_EQ(snapshot.phase, UpdatePhase::Error) << c.what;
    EXPECT_EQ(snapshot.error, installed.error());
    // The failure keeps the version that the check found.
    EXPECT_EQ(snapshot.version, "0.3.0");
    EXPECT_TRUE(recorder.launched.empty()) << c.what;
    EXPECT_EQ(recorder.exits, 0);
    EXPECT_FALSE(state.operation_lock().is_held());
    EXPECT_FALSE(busy_gate.is_held());
    EXPECT_EQ(files_under(app->data_dir / "updates"), 0u) << c.what;
  }
}

TEST_F(Installation, AStalledDownloadEndsAtTheRequestLimitAndLeavesNothing) {
  HostedAsset stalled;
  stalled.content = installer;
  stalled.hold = true;  // the host sends the first piece and then nothing more
  publish("0.3.0", installer, std::nullopt, stalled);
  check();
  UpdaterSettings limited = settings();
  limited.request_limit = std::chrono::seconds(2);
  // Called directly because install() would use the fixture's own settings. The lambda holds a
  // copy of the shortened ones, while the check above ran with the normal limit.
  const auto installed = install_app_update(
      state, busy_gate, *app, emit, [limited] { return Updater::make(limited); }, recorder.launcher(),
      recorder.exit_app());
  // Released only after the call has returned, so the installation was ended by the time limit and
  // not by a resumed download.
  host.release_held();
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with(std::string(kDownloadFailed) + "ошибка сети: сервер не ответил вовремя"))
      << installed.error();
  EXPECT_EQ(state.snapshot().phase, UpdatePhase::Error);
  EXPECT_TRUE(recorder.launched.empty());
  EXPECT_FALSE(state.operation_lock().is_held());
  EXPECT_FALSE(busy_gate.is_held());
  EXPECT_EQ(files_under(app->data_dir / "updates"), 0u);
}

TEST_F(Installation, WhileOneDownloadsACheckAndASecondInstallationChangeNothing) {
  HostedAsset held;
  held.content = installer;
  held.hold = true;
  publish("0.3.0", installer, std::nullopt, held);
  check();
  // Runs on its own thread because the held transfer blocks it. The loop below waits until the
  // host has seen the download request, so the calls that follow meet an installation already
  // under way.
  auto first = std::async(std::launch::async, [this] { return install(); });
  while (host.requests_to("/download/").empty()) std::this_thread::yield();
  const UpdateSnapshot during = state.snapshot();
  ASSERT_EQ(during.phase, UpdatePhase::Downloading);
  const std::size_t sent = event_count();

  EXPECT_EQ(run_update_check(state, emit, make_updater()), during);
  EXPECT_EQ(install().error(), "Обновление уже выполняется");
  EXPECT_EQ(event_count(), sent);
  // The single request belongs to check() above.
  EXPECT_EQ(host.requests_to("/repos/").size(), 1u) << "the check asked nothing";

  host.release_held();
  // get() also waits for the thread; reading the recorder earlier would race with the launch
  // callback writing to it.
  ASSERT_TRUE(first.get());
  EXPECT_EQ(recorder.launched.size(), 1u);
  EXPECT_TRUE(recorder.contents.at(0) == installer);
}

TEST_F(Installation, RefusalsChangeNothing) {
  EXPECT_EQ(install().error(), "Сначала проверьте наличие обновления");
  publish("0.3.0", installer);
  check();
  const UpdateSnapshot before = state.snapshot();
  {
    auto busy = busy_gate.try_acquire();
    EXPECT_EQ(install().error(), "Дождитесь завершения подключения и повторите установку");
    // An installation turned away by the busy gate must not keep the operation lock, or later
    // attempts would be told that an update is running.
    EXPECT_FALSE(state.operation_lock().is_held());
  }
  {
    auto operation = state.operation_lock().try_acquire();
    EXPECT_EQ(install().error(), "Обновление уже выполняется");
    EXPECT_FALSE(busy_gate.is_held());
  }
  EXPECT_EQ(state.snapshot(), before);
  EXPECT_EQ(event_count(), before.revision);
  EXPECT_TRUE(recorder.launched.empty());

  // After a check that finds nothing newer, there is nothing to install either.
  publish("0.2.0", installer);
  // The running version is 0.2.0 too, so this check succeeds, finds nothing newer and drops the
  // earlier find.
  run_update_check(state, emit, make_updater());
  EXPECT_EQ(install().error(), "Сначала проверьте наличие обновления");
}

TEST_F(Installation, AFailedCheckAfterAFindStillInstallsWhatItFound) {
  publish("0.3.0", installer);
  check();
  answer_manifest(500, "oops");
  // The phase is now Error and the manifest still answers 500, yet installing works: it depends on
  // the find that was kept, not on the phase.
  ASSERT_EQ(run_update_check(state, emit, make_updater()).phase, UpdatePhase::Error);
  ASSERT_TRUE(install());
  EXPECT_TRUE(recorder.contents.at(0) == installer);
}

TEST_F(Installation, ProgressIsThrottledAndTheKnownTotalIsAlwaysPublished) {
  // The clock stands still, so only the piece that reaches the announced total is published.
  vpn_core::ManualClock clock;
  publish("0.3.0", installer);
  check();
  // Marks where the check's events end, so that they can be cut off and only the installation's
  // own remain.
  const std::size_t before = event_count();
  ASSERT_TRUE(install(clock));
  auto sent = events();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["phase"], "downloading");
  // The first event announces the download before any size is known.
  EXPECT_EQ(sent[0]["total"], nullptr);
  EXPECT_EQ(sent[1]["phase"], "downloading");
  EXPECT_EQ(sent[1]["downloaded"], installer.size());
  EXPECT_EQ(sent[1]["total"], installer.size());
  EXPECT_EQ(sent[2]["phase"], "installing");
}

TEST_F(Installation, WithoutAnAnnouncedSizeTheTotalStaysNullUntilInstalling) {
  HostedAsset chunked;
  chunked.content = installer;
  chunked.chunked = true;
  publish("0.3.0", installer, std::nullopt, chunked);
  check();
  const std::size_t before = event_count();
  ASSERT_TRUE(install());
  auto sent = events();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  // The real clock lets the number of progress events vary, so the loop covers whatever was sent
  // except the last event, which is the installing one.
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["phase"], "downloading");
    EXPECT_EQ(sent[i]["total"], nullptr);
  }
  EXPECT_EQ(sent.back()["phase"], "installing");
  // With the whole file received, its own length supplies the total the host did not announce.
  EXPECT_EQ(sent.back()["total"], installer.size());
}

TEST_F(Installation, ThisSystemsLauncherRefusesBeforeAnythingIsStopped) {
  publish("0.3.0", installer);
  check();
  // Subscribed before the installation, so any status change during it would show in
  // has_changed().
  auto status = app->manager->subscribe_status();
  const auto installed =
      install_app_update(state, busy_gate, *app, emit, make_updater(), InstallerLauncher{}, recorder.exit_app());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Не удалось запустить установщик: установщик Windows нельзя запустить в этой системе");
  EXPECT_EQ(state.snapshot().phase, UpdatePhase::Error);
  EXPECT_EQ(recorder.exits, 0);
  EXPECT_FALSE(status.has_changed()) << "the connection was not touched";
  EXPECT_EQ(files_under(app->data_dir / "updates"), 0u);
}

}  // namespace
}  // namespace orvane
