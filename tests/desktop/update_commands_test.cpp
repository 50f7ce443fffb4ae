// check_app_update and install_app_update through the dispatcher, against a loopback release host whose installers
// the real minisign program signed, while a connection runs through the stand-in cores.

#include <gtest/gtest.h>

#include <mutex>

#include "core/app/connection_commands.h"
#include "core/base/json.h"
#include "tests/desktop/dispatcher_fixture.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/minisign_tool.h"
#include "tests/support/lib/release_host.h"
#include "tests/support/lib/tcp_ports.h"

namespace orvane_test {
namespace {

using vpn_core::ConnectionState;
using vpn_core::Json;

// Used both in the endpoint the updater asks and in the listing the host answers; the two must
// agree or the check finds no manifest.
constexpr std::string_view kRepository = "orvane-app/orvane";

// Points the dispatcher's updater at the loopback host and replaces the shell's installer and exit
// hooks with recordings, so the real commands run to their end without starting a program or
// ending this one.
class UpdateCommands : public DispatcherTest {
 protected:
  UpdateCommands() {
    // The settings are put together on each call, from the host, keys and app as they are at that
    // time.
    make_updater = [this] {
      orvane::UpdaterSettings settings;
      settings.endpoint = host.base_url() + "/repos/" + std::string(kRepository) + "/releases/latest";
      settings.public_key = keys.public_key_setting();
      settings.downloads_dir = app->data_dir / "updates";
      return orvane::Updater::make(std::move(settings));
    };
    shell.installer.check = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
    shell.installer.launch = [this](const std::filesystem::path& file,
                                    platform::InstallMode) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      launched.push_back(read_text(file).value_or("<missing>"));
      // The connection's state is taken inside the hook because only here can the order be seen:
      // after the command returns, a connection closed too late would look the same.
      state_at_launch.push_back(vpn_core::current_status(*app).state.kind);
      return {};
    };
    shell.exit_app = [this] {
      std::lock_guard lock(mutex);
      ++exits;
    };
  }

  // The manifest offers 0.3.0 with this installer and this signature file.
  void publish(const std::string& installer, const std::string& signature) {
    host.publish("assets/installers", "v0.3.0",
                 {HostedAsset{.name = "Orvane_0.3.0_x64-setup.exe", .content = installer}});
    const Json manifest = {
        {"version", "0.3.0"},
        {"notes", "Исправления"},
        {"platforms",
         {{std::string(platform::release_platform_key()),
           {{"url", host.base_url() + "/download/Orvane_0.3.0_x64-setup.exe"}, {"signature", base64(signature)}}}}}};
    host.answer_listing(std::string(kRepository), 200, manifest.dump());
  }

  // A refused command is reported without ending the test, and a payload that does not parse
  // becomes an empty Json.
  Json reply_of(std::string_view name) {
    const orvane::Answer answer = call(name);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.payload_json;
    return vpn_core::parse_json(answer.payload_json).value_or(Json());
  }

  ReleaseHost host;
  MinisignKeyPair keys;
  // Held by the hooks while they write the records below.
  std::mutex mutex;
  std::vector<std::string> launched;
  std::vector<ConnectionState::Kind> state_at_launch;
  int exits = 0;
};

TEST_F(UpdateCommands, ABadSignatureLeavesTheConnectionAndAGoodOneClosesItBeforeTheInstallerStarts) {
  OpenPort listener;
  add(server("Сервер", listener.port()));
  // An assertion, since the rest of the test is about what happens to this open connection.
  ASSERT_TRUE(outcome("connect", R"({"id":null})").starts_with(R"(ok: {"state":{"state":"connected"})"));

  const std::string installer = generated_asset_bytes(512 * 1024);
  // Signed with the right key but over one extra byte, so the signature is well formed and fails
  // only because it does not match the file.
  publish(installer, keys.sign(installer + "x"));
  Json snapshot = reply_of("check_app_update");
  EXPECT_EQ(snapshot["phase"], "available");
  EXPECT_EQ(snapshot["version"], "0.3.0");
  EXPECT_EQ(snapshot["notes"], "Исправления");

  EXPECT_EQ(outcome("install_app_update"),
            "Не удалось скачать или проверить обновление: подпись не соответствует файлу");
  EXPECT_EQ(reply_of("get_app_update")["phase"], "error");
  // The failed verification came before anything was closed, so the connection is still up.
  EXPECT_EQ(vpn_core::current_status(*app).state.kind, ConnectionState::Kind::Connected);
  EXPECT_TRUE(launched.empty());

  // The same version and bytes again, now with a fitting signature; the new check takes the phase
  // from error back to available.
  publish(installer, keys.sign(installer));
  ASSERT_EQ(reply_of("check_app_update")["phase"], "available");
  const orvane::Answer installed = call("install_app_update");
  EXPECT_TRUE(installed.ok) << installed.payload_json;
  EXPECT_EQ(installed.payload_json, "null");
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(launched[0] == installer);
    // The connection had been up until this command, so the installation itself closed it before
    // calling launch.
    EXPECT_EQ(state_at_launch[0], ConnectionState::Kind::Disconnected);
    EXPECT_EQ(exits, 1);
  }
  snapshot = reply_of("get_app_update");
  EXPECT_EQ(snapshot["phase"], "installing");
  EXPECT_EQ(snapshot["downloaded"], installer.size());
  EXPECT_EQ(snapshot["total"], installer.size());
  // While the program closes for the installer, neither a connection nor another update begins.
  EXPECT_EQ(outcome("connect", "{}"), "дождитесь завершения подключения или обновления приложения");
  EXPECT_EQ(outcome("install_app_update"), "Обновление уже выполняется");
  // The check is answered with the current snapshot; an equal revision shows that it changed
  // nothing.
  EXPECT_EQ(reply_of("check_app_update")["revision"], snapshot["revision"]);
}

}  // namespace
}  // namespace orvane_test
