/*
 * Builds an App in a temporary directory and a Dispatcher over it, then gives tests short ways to
 * send a command and to fill the store. Commands go in through dispatch and come back through a
 * callback, which call() turns into a blocking wait and outcome() into one comparable string.
 * Events the dispatcher emits are collected under a mutex, since they may come from worker
 * threads. The store helpers change the store directly, without a command, and save it before they
 * return.
 */
#include "tests/desktop/dispatcher_fixture.h"

#include <atomic>
#include <chrono>
#include <future>

#include "core/connection/core_files.h"
#include "core/connection/stopping.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"

namespace orvane_test {

using namespace vpn_core;

// Members are initialised in the order the header declares them: the closed ports come before the
// two environment variables that quote their numbers, and both variables are set before build_app
// runs. Moving a declaration would break that.
DispatcherTest::DispatcherTest()
    : check_url("ORVANE_CONNECTIVITY_CHECK_URL",
                "http://127.0.0.1:" + std::to_string(closed_check_port.port()) + "/generate_204"),
      update_url("ORVANE_UPDATE_URL", "http://127.0.0.1:" + std::to_string(closed_update_port.port()) + "/latest.json"),
      app(*build_app(temp / "client", std::nullopt, std::nullopt)) {
  app->version_probe_limit = kEventLimit;
  install_fake_core(xray_exe_path(app->data_dir));
  install_fake_core(singbox_exe_path(app->data_dir));
  {
    // Only the settings in memory change here; the data directory still has no settings file.
    auto settings = app->settings_lock.lock();
    settings->socks_port = socks_port.port();
    settings->http_port = http_port.port();
  }
  shell.own_executable = [] { return std::filesystem::path("/opt/orvane/orvane"); };
  // The default is a refused launch, so restart_as_admin fails and doesn't ask the application to
  // exit unless a test puts in its own action.
  shell.launch_elevated = [](const platform::ElevatedLaunch&) -> std::expected<void, platform::LaunchRefusal> {
    return std::unexpected(platform::LaunchRefusal{true, 1223});
  };
  shell.open_folder = [](const std::filesystem::path&) -> std::expected<void, std::error_code> { return {}; };
  dispatcher = std::make_unique<orvane::Dispatcher>(orvane::CommandContext{
      .app = app,
      .update = update,
      .busy_gate = busy_gate,
      .emit =
          [this](std::string_view name, std::string_view payload) {
            std::lock_guard lock(events_mutex_);
            events_.push_back(std::string(name) + " " + std::string(payload));
          },
      // Through a lambda, so that a test may replace `autostart` and `shell` after the dispatcher is built.
      .sync_autostart = [this](App& app) { return autostart(app); },
      .connect_system = ConnectSystem{system_resolver(), [] { return false; }},
      .releases_url = "http://127.0.0.1:" + std::to_string(closed_releases_port.port()),
      .make_updater = [this] { return orvane::updater_or_built_in(make_updater, app->data_dir)(); },
      .shell =
          orvane::ShellActions{
              .exit_app = [this] { shell.exit_app(); },
              .own_executable = [this] { return shell.own_executable(); },
              .launch_elevated =
                  [this](const platform::ElevatedLaunch& launch) { return shell.launch_elevated(launch); },
              .open_folder = [this](const std::filesystem::path& folder) { return shell.open_folder(folder); },
              .installer =
                  orvane::InstallerLauncher{
                      .check = [this](const std::filesystem::path& file) { return shell.installer.check(file); },
                      .launch = [this](const std::filesystem::path& file,
                                       platform::InstallMode mode) { return shell.installer.launch(file, mode); },
                  },
          },
  });
}

DispatcherTest::~DispatcherTest() {
  // The dispatcher goes first because its callbacks use this fixture. Left to the implicit order,
  // it would outlive events_mutex_ and events_, which are declared after it and so destroyed
  // before it.
  dispatcher.reset();
  stop_connection(*app->manager);
}

orvane::Answer DispatcherTest::call(std::string_view name, std::string_view args_json) {
  // The callback shares ownership of the promise and the counter, so an answer that comes after
  // the wait has timed out still finds them alive.
  auto answered = std::make_shared<std::promise<orvane::Answer>>();
  auto future = answered->get_future();
  auto count = std::make_shared<std::atomic<int>>(0);
  dispatcher->dispatch(name, args_json, [answered, count](orvane::Answer answer) {
    // A promise takes one value and throws on a second, so a repeated answer is counted and
    // reported as a test failure instead.
    if (count->fetch_add(1) == 0) {
      answered->set_value(std::move(answer));
    } else {
      ADD_FAILURE() << "a second answer";
    }
  });
  if (future.wait_for(orvane_test::kEventLimit) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return {};
  }
  return future.get();
}

std::string DispatcherTest::outcome(std::string_view name, std::string_view args_json) {
  const orvane::Answer answer = call(name, args_json);
  if (answer.ok) return "ok: " + answer.payload_json;
  const auto text = parse_json(answer.payload_json);
  // A failed answer must carry a JSON string. Anything else is returned with a marker, so the
  // caller's comparison fails and shows the payload.
  if (!text || !text->is_string()) return "not a JSON string: " + answer.payload_json;
  return text->get<std::string>();
}

Profile DispatcherTest::server(std::string name, std::uint16_t port) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = std::move(name);
  profile.address = "::ffff:127.0.0.1";
  profile.port = port;
  profile.protocol = Trojan{"secret"};
  profile.stream.security = Security::Tls;
  return profile;
}

Profile DispatcherTest::information_row(std::string name) {
  Profile profile = server(std::move(name));
  profile.address = "0.0.0.0";
  profile.port = 1;
  return profile;
}

Uuid DispatcherTest::add(Profile profile) {
  auto store = app->store_lock.lock();
  store->data().profiles.edit().push_back(profile);
  // The selection is repaired before the save, so the file and the memory agree on it; the first
  // usable server added becomes the selected one.
  repair_selection(store->data());
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(save_store(*store));
  return profile.id;
}

Uuid DispatcherTest::add_subscription(std::string name, std::vector<Profile> servers) {
  Subscription subscription;
  subscription.id = Uuid::random_v4();
  subscription.name = std::move(name);
  subscription.url = "https://panel.example/sub/token";
  auto store = app->store_lock.lock();
  for (Profile& profile : servers) {
    // The subscription's id on each row is what ties it to the subscription when that is removed.
    profile.subscription_id = subscription.id;
    store->data().profiles.edit().push_back(std::move(profile));
  }
  store->data().subscriptions.push_back(subscription);
  repair_selection(store->data());
  EXPECT_TRUE(save_store(*store));
  return subscription.id;
}

std::map<std::string, std::string> DispatcherTest::data_files() const { return file_tree(app->data_dir); }

std::vector<std::string> DispatcherTest::events() {
  // Returns a copy, so the caller can read it while workers go on emitting.
  std::lock_guard lock(events_mutex_);
  return events_;
}

}  // namespace orvane_test
