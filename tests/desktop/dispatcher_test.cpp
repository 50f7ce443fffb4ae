/*
 * Sends commands to the dispatcher by name and JSON text, as the page does, and checks the
 * answers, often to the letter, together with what is left in memory and on disk. Most tests go
 * through the fixture's outcome(), which gives "ok: " and the payload on success or the bare error
 * text on failure; tests about threads and bursts call dispatch themselves. Each test has a fresh
 * App, but calls within a test share it, so their order matters. Tests of refusals take a snapshot
 * of the data files first and compare it afterwards.
 */
#include "desktop/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app/connection_commands.h"
#include "core/app/library_commands.h"
#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/storage/data_dir.h"
#include "core/storage/settings_rules.h"
#include "desktop/command_texts.h"
#include "tests/desktop/dispatcher_fixture.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/tcp_ports.h"

namespace orvane {
namespace {

using namespace vpn_core;
using orvane_test::DispatcherTest;

// What connect answers while the busy gate is held, as outcome() shows it: without "ok: " and
// without JSON quotes.
constexpr std::string_view kBusy = "дождитесь завершения подключения или обновления приложения";

// Encodes a text the way a failed answer carries it, for tests that look at the payload of call()
// directly.
std::string json_string(std::string_view text) { return to_compact_json(Json(text)); }

// Fixes the size of the command table and the thread of each command. A new command has to change
// the count here, and also needs a case in EveryCommandAnswersItsValidArguments.
TEST(CommandTable, HoldsTheCommandsOnceEachWithWhereTheyRun) {
  const std::vector<std::string_view> names = command_names();
  EXPECT_EQ(names.size(), 23u);
  // A set drops duplicates, so equal sizes mean that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
  for (std::string_view name : names) {
    // These four are the whole main-thread list; any other name in the table must be a worker
    // command.
    const bool main_thread =
        name == "get_status" || name == "get_app_update" || name == "restart_as_admin" || name == "open_bin_dir";
    EXPECT_EQ(Dispatcher::runs_on(name), main_thread ? RunsOn::MainThread : RunsOn::Worker) << name;
  }
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // The explicit length 11 keeps the NUL after the 10 letters of get_status. A comparison that
  // stopped at the NUL would take this for the real command.
  const std::string with_nul("get_status\0", 11);
  for (std::string_view name :
       {std::string_view("Get_status"), std::string_view("get_status "), std::string_view(" get_status"),
        std::string_view("get_statu"), std::string_view("GET_STATUS"), std::string_view(""), std::string_view(with_nul),
        std::string_view("get-status"), std::string_view("getStatus")}) {
    const Answer answer = call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.payload_json, json_string("Command " + std::string(name) + " not found")) << name;
    // For an unknown name runs_on gives an empty result rather than a default thread.
    EXPECT_FALSE(Dispatcher::runs_on(name)) << name;
  }
  EXPECT_TRUE(call("get_status").ok);
}

// Every command with arguments it accepts: each answers once, with its reply or its own error, never a refusal.
TEST_F(DispatcherTest, EveryCommandAnswersItsValidArguments) {
  // This server is the first row of the library, so the replies below that list profiles must
  // begin with its id.
  const Uuid selected = add(server("Сервер"));
  const std::string id = selected.to_string();
  const std::string unknown = Uuid::random_v4().to_string();
  const std::string disconnected_status =
      R"({"state":{"state":"disconnected"},"mode":"proxy","profileId":null,"profileName":null,"server":null,)"
      R"("socksPort":0,"httpPort":0,"connectedAtMs":null,"check":{"state":"idle"}})";
  struct Case {
    std::string name;
    std::string args;
    // The exact answer, or its beginning when `prefix`.
    std::string expected;
    bool prefix = false;
  };
  // The cases run in this order over one App, and some depend on it. get_app_update expects
  // revision 0, so it stands before check_app_update, which ends at revision 2 with an error
  // because the manifest's port is closed; install_app_update then finds no update to install.
  // Removing an unknown profile is no error and answers the library as it is, while an unknown
  // subscription is refused.
  const std::vector<Case> cases = {
      {"get_status", "{}", "ok: " + disconnected_status},
      {"get_status", "not an object", "ok: " + disconnected_status},  // it reads no key, so a raw payload is no refusal
      {"disconnect", "{}", "ok: " + disconnected_status},
      {"recheck_connection", "{}", "соединение не установлено"},
      {"restart_as_admin", "{}", "не удалось перезапустить Orvane с правами администратора — запрос UAC отклонён"},
      {"open_bin_dir", "{}", "ok: null"},
      {"get_library", "{}", R"(ok: {"profiles":[{"id":")" + id, true},
      {"select_profile", R"({"id":")" + id + R"("})", R"(ok: {"profiles":[{"id":")" + id, true},
      {"select_profile", R"({"id":")" + unknown + R"("})", "сервер не найден — возможно, он был удалён"},
      {"select_auto", "{}", R"(ok: {"profiles":)", true},
      {"remove_profile", R"({"id":")" + unknown + R"("})", R"(ok: {"profiles":[{"id":")" + id, true},
      {"remove_subscription", R"({"id":")" + unknown + R"("})", "подписка не найдена — возможно, она была удалена"},
      {"update_subscription", R"({"id":")" + unknown + R"("})", "подписка не найдена — возможно, она была удалена"},
      {"get_settings", "{}", R"(ok: {"mode":"proxy",)", true},
      {"import_text", R"({"text":"просто текст"})", "подписка: не удалось распознать формат подписки"},
      {"update_all_subscriptions", "{}", R"(ok: {"updated":0,"failed":0,"library":{"profiles":[)", true},
      {"get_app_update", "{}",
       R"(ok: {"revision":0,"enabled":true,"phase":"idle","currentVersion":"0.2.0",)"
       R"("version":null,"notes":null,"downloaded":0,"total":null,"checkedAt":null,"error":null})"},
      {"check_app_update", "{}", R"(ok: {"revision":2,"enabled":true,"phase":"error",)", true},
      {"install_app_update", "{}", "Сначала проверьте наличие обновления"},
      {"save_settings", R"({"settings":{"socksPort":20808}})", R"(ok: {"mode":"proxy","socksPort":20808,)", true},
      // The listing is out of reach: its address is a closed port.
      {"install_core", R"({"kind":"sing-box"})",
       "ошибка сети: не удалось установить соединение (Connection refused (os error 111))"},
      {"preview_config", R"({"id":null})", R"(ok: {"xray":")", true},
      {"preview_config", "{}", R"(ok: {"xray":")", true},
      {"get_readiness", "{}", R"(ok: {"xray":{"kind":"xray","installed":true,)", true},
      {"ping_profiles", R"({"ids":[]})", R"(ok: [{"id":")" + id, true},
      {"connect", R"({"id":")" + unknown + R"("})", "сервер не найден — возможно, он был удалён"},
  };
  // Collects the commands that had a case, for the completeness check after the loop.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    const std::string got = outcome(c.name, c.args);
    // A prefix is enough where the rest of the reply is long or differs from run to run.
    if (c.prefix) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << " " << c.args << "\n  got " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name << " " << c.args;
    }
    // Guards the cases themselves: a refusal of the arguments would mean that the command's own
    // code was not reached.
    EXPECT_FALSE(got.starts_with("invalid args")) << c.name;
    covered.insert(c.name);
  }
  // Fails for a command that is in the table but has no case above.
  for (std::string_view name : command_names()) EXPECT_TRUE(covered.contains(std::string(name))) << name;
}

// Every key of every command refused in each way the page could get it wrong: the bridge's text, nothing stored.
TEST_F(DispatcherTest, RefusalsNameKeyAndCommandAndChangeNothing) {
  // One server of the user's own and one from a subscription, so that a call wrongly let through
  // would have something to select, remove or update.
  const Uuid selected = add(server("Сервер"));
  add_subscription("Провайдер", {server("Из подписки")});
  // Well-formed JSON, 200 arrays deep, but not an object, so the expected refusal is the same as
  // for "[]".
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The byte C3 opens a two-byte UTF-8 character, but 28 is "(" and can't continue it, so the text
  // is not valid UTF-8.
  const std::string invalid_utf8 = "{\"text\":\"\xC3\x28\"}";
  // The state is recorded in three forms, files, library and settings, because a change could stay
  // in memory without reaching the disk, or the reverse.
  const std::map<std::string, std::string> files_before = data_files();
  const std::string library_before = library_to_json(library_snapshot(*app->store_lock.lock()));
  const AppSettings settings_before = app->settings_lock.copy();

  struct Case {
    std::string name;
    std::string args;
    std::string reason;  // after "invalid args `<key>` for command `<name>`: "
  };
  std::vector<Case> cases;
  // The reason given when the arguments as a whole can't be read as a JSON object: empty or
  // cut-off text, an array, a bare string or null.
  const auto raw = [](std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
  };
  // The reason given when the arguments are a readable object that lacks the key.
  const auto missing = [](std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
  };
  // These four commands require an id. Keys are matched by case, so "ID" counts as a missing "id",
  // and null is a wrong type rather than an absent value.
  for (std::string name : {"select_profile", "remove_profile", "remove_subscription", "update_subscription"}) {
    cases.push_back({name, "{}", missing(name, "id")});
    cases.push_back({name, R"({"ID":")" + selected.to_string() + R"("})", missing(name, "id")});
    cases.push_back({name, R"({"id":null})", "invalid type: null, expected a UUID string"});
    cases.push_back({name, R"({"id":7})", "invalid type: integer, expected a UUID string"});
    cases.push_back({name, R"({"id":["x"]})", "invalid type: sequence, expected a UUID string"});
    cases.push_back({name, R"({"id":"not-a-uuid"})", "invalid value: expected a UUID"});
    // A value of 100000 characters gets the same short reason as a short one, with nothing of it
    // quoted.
    cases.push_back({name, R"({"id":")" + std::string(100000, 'a') + R"("})", "invalid value: expected a UUID"});
    cases.push_back({name, "", raw(name, "id")});
    cases.push_back({name, "[]", raw(name, "id")});
    cases.push_back({name, "\"id\"", raw(name, "id")});
    cases.push_back({name, "{\"id\":", raw(name, "id")});
    cases.push_back({name, deep, raw(name, "id")});
  }
  // For these two the id is optional: "{}" and a null id are accepted, so neither appears here. An
  // id that is present is still held to the same type and format.
  for (std::string name : {"connect", "preview_config"}) {
    cases.push_back({name, R"({"id":1e400})", raw(name, "id")});  // out of range: not JSON the reader takes
    cases.push_back({name, R"({"id":-1})", "invalid type: integer, expected a UUID string"});
    cases.push_back({name, R"({"id":true})", "invalid type: boolean, expected a UUID string"});
    cases.push_back({name, R"({"id":"{}"})", "invalid value: expected a UUID"});
    cases.push_back({name, "null", raw(name, "id")});
  }
  cases.push_back({"import_text", "{}", missing("import_text", "text")});
  cases.push_back({"import_text", R"({"text":null})", "invalid type: null, expected a string"});
  cases.push_back({"import_text", R"({"text":{"a":1}})", "invalid type: map, expected a string"});
  cases.push_back({"import_text", invalid_utf8, raw("import_text", "text")});
  cases.push_back({"import_text", R"({"text":"a","text":"b"})", raw("import_text", "text")});  // a repeated key
  cases.push_back({"ping_profiles", "{}", missing("ping_profiles", "ids")});
  cases.push_back({"ping_profiles", R"({"ids":null})", "invalid type: null, expected a sequence"});
  cases.push_back({"ping_profiles", R"({"ids":"all"})", "invalid type: string, expected a sequence"});
  // The first id is good and the second is a number: one bad element refuses the whole list, and
  // nothing is pinged for the good one.
  cases.push_back({"ping_profiles", R"({"ids":[")" + selected.to_string() + R"(",3]})",
                   "invalid type: integer, expected a UUID string"});
  cases.push_back({"install_core", "{}", missing("install_core", "kind")});
  // The kind is matched exactly, so neither a capital letter nor a missing hyphen is forgiven.
  cases.push_back({"install_core", R"({"kind":"Xray"})", "unknown variant, expected `xray` or `sing-box`"});
  cases.push_back({"install_core", R"({"kind":"singbox"})", "unknown variant, expected `xray` or `sing-box`"});
  cases.push_back({"install_core", R"({"kind":0})", "invalid type: integer, expected `xray` or `sing-box`"});
  cases.push_back({"save_settings", "{}", missing("save_settings", "settings")});
  cases.push_back({"save_settings", R"({"settings":null})", "invalid type: null, expected struct AppSettings"});
  // A bad value inside the settings is reported with its own key in front of the reason. 70000 is
  // over 65535, the largest u16, and gets a different text from the negative number in the next
  // case.
  cases.push_back({"save_settings", R"({"settings":{"socksPort":70000}})",
                   "`socksPort`: invalid value: integer out of range, expected u16"});
  cases.push_back({"save_settings", R"({"settings":{"socksPort":-1}})",
                   "`socksPort`: invalid value: negative integer, expected u16"});
  cases.push_back(
      {"save_settings", R"({"settings":{"mtu":1.5}})", "`mtu`: invalid type: floating point, expected u32"});
  cases.push_back({"save_settings", R"({"settings":{"autostart":"yes"}})",
                   "`autostart`: invalid type: string, expected a boolean"});
  cases.push_back({"save_settings", "garbage", raw("save_settings", "settings")});

  for (const Case& c : cases) {
    // Each command here reads a single argument, so its key follows from the name; the commands
    // not listed take "id".
    const std::string key = c.name == "import_text"     ? "text"
                            : c.name == "ping_profiles" ? "ids"
                            : c.name == "install_core"  ? "kind"
                            : c.name == "save_settings" ? "settings"
                                                        : "id";
    const std::string expected = "invalid args `" + key + "` for command `" + c.name + "`: " + c.reason;
    const std::string got = outcome(c.name, c.args);
    // Only the first 80 characters of the arguments are printed, since one case is 100000
    // characters long.
    EXPECT_EQ(got, expected) << c.args.substr(0, 80);
  }
  // Compared once, after all the refusals, so a change made by any of them shows up here.
  EXPECT_EQ(data_files(), files_before);
  EXPECT_EQ(library_to_json(library_snapshot(*app->store_lock.lock())), library_before);
  EXPECT_EQ(app->settings_lock.copy(), settings_before);
  EXPECT_TRUE(events().empty());
}

TEST_F(DispatcherTest, HugeArgumentsAreReadWholeAndAnsweredOnce) {
  // 8 MiB of one letter, which is neither a link nor a known subscription format.
  const std::string text(8 * 1024 * 1024, 'a');
  const std::string got = outcome("import_text", R"({"text":")" + text + R"("})");
  // The call must fail on the content of the text, not on its size or shape: the arguments were
  // read, and the import itself then found nothing to take.
  EXPECT_FALSE(got.starts_with("ok")) << got.substr(0, 200);
  EXPECT_FALSE(got.starts_with("invalid args")) << got.substr(0, 200);
  EXPECT_LT(got.size(), 1000u) << "the answer does not quote the input";
  // The brackets hold bare letters, so this is not JSON at all, yet get_status succeeds.
  EXPECT_TRUE(call("get_status", "[" + text + "]").ok) << "a command without arguments never reads them";
  EXPECT_TRUE(get_library(*app).profiles.empty());
}

// Wherever an error quotes what the caller sent, it quotes at most the first 200 characters and "…": a
// mebibyte-sized name or value never comes back whole.
TEST_F(DispatcherTest, ErrorsQuoteAtMostAShortPrefixOfTheCallersText) {
  // 1048576 one-byte characters. The Cyrillic text below has half as many characters, 524288, and
  // the same number of bytes.
  const std::string huge_word(1 << 20, 'q');
  std::string cyrillic;  // two bytes a character
  for (int i = 0; i < (1 << 19); ++i) cyrillic += "ж";
  // Where one-byte letters are quoted, the limit is simply 200 of them and the ellipsis.
  const std::string quoted_word = std::string(200, 'q') + "\u2026";
  struct Case {
    std::string name;
    std::string args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {huge_word, "{}", "Command " + quoted_word + " not found"},
      {cyrillic, "{}", "Command " + cyrillic.substr(0, 400) + "\u2026 not found"},
      {"import_text", R"({"text":")" + huge_word + R"(://host"})",
       "протокол «" + quoted_word + "» пока не поддерживается"},
      {"import_text", R"({"text":"ss://aes-128-gcm:secret@example.com:)" + std::string(1 << 20, '9') + R"("})",
       "не удалось разобрать ссылку на сервер: некорректный порт «" + std::string(200, '9') + "\u2026»"},
      {"import_text",
       R"({"text":"vless://5a0e7c1d-2b3f-4d6e-8a9b-0c1d2e3f4a5b@example.com:443?security=)" + huge_word + R"("})",
       "не удалось разобрать ссылку на сервер: неизвестный тип шифрования «" + quoted_word + "»"},
      {"save_settings", R"({"settings":{"logLevel":")" + huge_word + R"("}})",
       "некорректные настройки: неизвестный уровень журнала «" + quoted_word + "»"},
      {"save_settings", R"({"settings":{"dnsRemote":"tls://)" + huge_word + R"(:99999"}})",
       "некорректные настройки: DNS через туннель: не удалось разобрать «tls://" + std::string(194, 'q') + "\u2026»"},
  };
  const auto files_before = data_files();
  for (const auto& [name, args, expected] : cases) {
    const Answer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name.substr(0, 20);
    // The encoded payload is compared, so nothing can be added around the expected sentence; on a
    // mismatch only its first 300 bytes are printed.
    EXPECT_EQ(answer.payload_json, json_string(expected))
        << name.substr(0, 20) << " " << answer.payload_json.substr(0, 300);
  }
  EXPECT_EQ(data_files(), files_before);
}

TEST_F(DispatcherTest, ConnectWithTheGateHeldIsBusyButARefusedIdAnswersFirst) {
  // A port that accepts connections, so that the attempt made once the gate is free can end
  // connected.
  orvane_test::OpenPort listener;
  const Uuid id = add(server("Сервер", listener.port()));
  {
    // Holds the gate until the end of this block, as a running connection attempt or update would.
    auto permit = busy_gate->try_acquire();
    ASSERT_TRUE(permit);
    EXPECT_EQ(outcome("connect", "{}"), kBusy);
    EXPECT_EQ(outcome("connect", R"({"id":")" + id.to_string() + R"("})"), kBusy);
    // The arguments are checked before the gate is asked for, so a wrong id is named even while
    // the gate is held.
    EXPECT_EQ(outcome("connect", R"({"id":5})"),
              "invalid args `id` for command `connect`: invalid type: integer, expected a UUID string");
    // The calls turned away above must not have begun to connect.
    EXPECT_EQ(current_status(*app).state.kind, ConnectionState::Kind::Disconnected);
  }
  // Once the gate is free the attempt runs, and it gives the gate back whatever its outcome.
  const std::string connected = outcome("connect", R"({"id":null})");
  EXPECT_TRUE(connected.starts_with(R"(ok: {"state":{"state":"connected"})")) << connected;
  EXPECT_FALSE(busy_gate->is_held());
  // This attempt fails, because the connection is already up, and the check after it shows that a
  // failed attempt returns the gate as well.
  EXPECT_EQ(outcome("connect", "{}"), "соединение уже установлено, сначала отключитесь");
  EXPECT_FALSE(busy_gate->is_held());
  EXPECT_TRUE(outcome("disconnect").starts_with(R"(ok: {"state":{"state":"disconnected"})"));
}

TEST_F(DispatcherTest, RemoveSubscriptionTakesItsServersAndWritesOneLogLine) {
  // Subscribed before anything is removed, so the line written by the removal can't be missed.
  LogReceiver log = app->manager->subscribe_log();
  const Uuid own = add(server("Свой"));
  const Uuid subscription =
      add_subscription("Провайдер", {server("A"), server("B"), information_row("Осталось 3 дня")});
  // A second subscription, whose server has to survive the removal of the first.
  const Uuid other = add_subscription("Другой", {server("C")});

  const std::string reply = outcome("remove_subscription", R"({"id":")" + subscription.to_string() + R"("})");
  ASSERT_TRUE(reply.starts_with("ok: ")) << reply;
  // substr(4) drops the four characters of "ok: " and leaves the JSON.
  const Json library = *parse_json(reply.substr(4));
  // Five rows were stored: the user's own, three from the removed subscription and one from the
  // other. Two remain, in their old order.
  ASSERT_EQ(library["profiles"].size(), 2u);
  EXPECT_EQ(library["profiles"][0]["id"], own.to_string());
  EXPECT_EQ(library["profiles"][1]["name"], "C");
  ASSERT_EQ(library["subscriptions"].size(), 1u);
  EXPECT_EQ(library["subscriptions"][0]["id"], other.to_string());
  // The file must hold the same two rows as the reply.
  EXPECT_EQ((*parse_json(*orvane_test::read_text(profiles_path(app->data_dir))))["profiles"].size(), 2u);

  std::vector<LogLine> lines;
  while (auto line = log.try_recv()) lines.push_back(*line);
  // The fixture's helpers fill the store without logging, so the only line is the command's own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].source, "app");
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  // The count is 3 because the information row is counted with the two servers.
  EXPECT_EQ(lines[0].text, "подписка «Провайдер» удалена вместе с серверами: 3");

  // A repeated removal is an error and writes no second log line.
  EXPECT_EQ(outcome("remove_subscription", R"({"id":")" + subscription.to_string() + R"("})"),
            "подписка не найдена — возможно, она была удалена");
  EXPECT_FALSE(log.try_recv());
}

// The server is added first and so becomes the selection; the refused row must leave both it and
// the files as they were.
TEST_F(DispatcherTest, SelectProfileRefusesAnInformationRowAndKeepsTheSelection) {
  const Uuid usable = add(server("Сервер"));
  const Uuid row = add(information_row("Осталось 3 дня"));
  const auto files = data_files();
  EXPECT_EQ(outcome("select_profile", R"({"id":")" + row.to_string() + R"("})"),
            "«Осталось 3 дня» — информационная запись подписки, а не сервер");
  EXPECT_EQ(app->store_lock.lock()->data().selected, usable);
  EXPECT_EQ(data_files(), files);
}

// Follows the selection through automatic choice, a choice by hand and the removal of the chosen
// server, then checks that the file ended up with the same result.
TEST_F(DispatcherTest, SelectingAndAutomaticChoiceAnswerTheSavedLibrary) {
  const Uuid first = add(server("Первый"));
  const Uuid second = add(server("Второй"));
  // With no earlier choice by hand, the automatic one settles on the first server.
  const Json automatic = *parse_json(outcome("select_auto").substr(4));
  EXPECT_EQ(automatic["autoSelect"], true);
  EXPECT_EQ(automatic["selectedId"], first.to_string());
  // Choosing a server by hand also turns automatic choice off.
  const Json chosen = *parse_json(outcome("select_profile", R"({"id":")" + second.to_string() + R"("})").substr(4));
  EXPECT_EQ(chosen["autoSelect"], false);
  EXPECT_EQ(chosen["selectedId"], second.to_string());
  // Removing the selected server doesn't leave its id behind: the selection moves to the server
  // that remains.
  const Json removed = *parse_json(outcome("remove_profile", R"({"id":")" + second.to_string() + R"("})").substr(4));
  EXPECT_EQ(removed["selectedId"], first.to_string());
  const Json stored = *parse_json(*orvane_test::read_text(profiles_path(app->data_dir)));
  EXPECT_EQ(stored["selected"], first.to_string());
  EXPECT_EQ(stored["profiles"].size(), 1u);
}

TEST_F(DispatcherTest, GetSettingsOnAnEmptyDataFolderAnswersTheTwentyDefaults) {
  // Makes sure the answer below can't come from a saved file.
  ASSERT_FALSE(std::filesystem::exists(settings_path(app->data_dir)));
  *app->settings_lock.lock() = default_settings();  // the fixture's free ports aside
  // The whole text is compared, so a key added, renamed or moved, or a changed default, fails
  // here.
  EXPECT_EQ(outcome("get_settings"),
            R"(ok: {"mode":"proxy","socksPort":10808,"httpPort":10809,"enableIpv6":false,"strictRoute":true,)"
            R"("tunStack":"mixed","mtu":9000,"dnsRemote":"https://1.1.1.1/dns-query","dnsLocal":"8.8.8.8",)"
            R"("logLevel":"warning","autoUpdateSubscriptions":true,"trafficStats":true,"providerConfigs":true,)"
            R"("autostart":false,"startMinimized":true,"connectOnLaunch":false,"closeToTray":true,)"
            R"("runAsAdmin":true,"routingMode":"provider","telegramViaVpn":true})");
}

TEST_F(DispatcherTest, SaveSettingsWhoseAutostartStepFailsKeepsTheSaveAndSaysSo) {
  // Takes effect although the dispatcher is already built, because its context reaches the
  // autostart member through a lambda.
  autostart = [](App&) -> Result<void> { return std::unexpected(errors::Platform{"планировщик заданий недоступен"}); };
  EXPECT_EQ(outcome("save_settings", R"({"settings":{"autostart":true}})"),
            "настройки сохранены, но автозапуск изменить не удалось: планировщик заданий недоступен");
  // The settings are saved before the autostart step, and its failure doesn't take them back: the
  // new value is both in memory and in the file.
  EXPECT_TRUE(app->settings_lock.copy().autostart);
  EXPECT_EQ(parse_settings(*orvane_test::read_text(settings_path(app->data_dir)))->autostart, true);

  // This record is refused by the rules before it is stored, unlike the one above, so the answer
  // doesn't say that anything was saved.
  EXPECT_EQ(outcome("save_settings", R"({"settings":{"socksPort":1080,"httpPort":1080}})"),
            "некорректные настройки: порты SOCKS и HTTP должны различаться");
  EXPECT_TRUE(app->settings_lock.copy().autostart) << "a refused record leaves the one in force";
}

// The page recognises these refusals of save_settings by the texts its copy of the native rules holds
// (tools/write_page_rules): the answers must be those texts filled in.
TEST_F(DispatcherTest, SaveSettingsRefusalsAreTheTextsThePageRecognises) {
  // Two kinds of refusal. A record whose values could be read but break a rule gets the rule's
  // sentence in the settings text; a key that couldn't be read gets its reason wrapped twice,
  // first with the key and then with the argument and the command.
  const auto judged = [](std::string_view sentence) { return fmt::format(kInvalidSettingsText, sentence); };
  const auto unread = [](std::string_view key, std::string_view reason) {
    return fmt::format(kArgRefusalText, "settings", "save_settings", fmt::format(kSettingsKeyRefusal, key, reason));
  };
  // Values one step outside each limit. A port below kPortMin is still a readable number and is
  // refused by the rules, while one above kPortMax already fails as a u16; the MTU is wider, so
  // both of its limits are judged by the rules and only a negative number fails on reading.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fmt::format(R"({{"socksPort":{}}})", kPortMin - 1), judged(kZeroPortText)},
      {R"({"socksPort":1080,"httpPort":1080})", judged(kEqualPortsText)},
      {fmt::format(R"({{"mtu":{}}})", kMtuMin - 1), judged(fmt::format(kMtuRangeText, kMtuMin, kMtuMax))},
      {fmt::format(R"({{"mtu":{}}})", kMtuMax + 1), judged(fmt::format(kMtuRangeText, kMtuMin, kMtuMax))},
      {R"({"mtu":-5})", unread("mtu", "invalid value: negative integer, expected u32")},
      {fmt::format(R"({{"httpPort":{}}})", kPortMax + 1),
       unread("httpPort", "invalid value: integer out of range, expected u16")},
  };
  for (const auto& [settings, refusal] : cases) {
    EXPECT_EQ(outcome("save_settings", R"({"settings":)" + settings + "}"), refusal) << settings;
  }
  // The limits themselves must be accepted. With an autostart step that fails, the after-save text
  // proves that the record passed the rules and was stored.
  autostart = [](App&) -> Result<void> { return std::unexpected(errors::Platform{"нет прав"}); };
  // The doubled braces are how fmt writes a literal brace; the three single pairs take the MTU and
  // the two ports.
  EXPECT_EQ(outcome("save_settings", fmt::format(R"({{"settings":{{"mtu":{},"socksPort":{},"httpPort":{}}}}})", kMtuMin,
                                                 kPortMin, kPortMax)),
            fmt::format(kAutostartAfterSaveText, "нет прав"));
}

// Calls dispatch directly, since call() would hide both the answering thread and the moment of the
// answer.
TEST_F(DispatcherTest, MainThreadCommandsAnswerBeforeDispatchReturnsTheOthersOnAWorker) {
  const std::thread::id caller = std::this_thread::get_id();
  for (std::string_view name : command_names()) {
    if (name == "restart_as_admin") continue;  // its answer depends on the shell
    std::promise<std::thread::id> answered_on;
    auto future = answered_on.get_future();
    // Set only once dispatch has returned, so a callback that still sees false ran inside
    // dispatch.
    std::atomic<bool> returned = false;
    std::atomic<bool> answered_before_return = false;
    // For commands that need an argument "{}" is refused, and that refusal too must come from a
    // worker.
    const std::string args = name == "ping_profiles" ? R"({"ids":[]})" : "{}";
    dispatcher->dispatch(name, args, [&](Answer) {
      // Written before the promise is fulfilled, so the value is in place when the wait below
      // ends.
      answered_before_return = !returned;
      answered_on.set_value(std::this_thread::get_id());
    });
    returned = true;
    ASSERT_EQ(future.wait_for(orvane_test::kEventLimit), std::future_status::ready) << name;
    if (Dispatcher::runs_on(name) == RunsOn::MainThread) {
      EXPECT_TRUE(answered_before_return) << name;
      EXPECT_EQ(future.get(), caller) << name;
    } else {
      // Only the thread is checked for a worker: its answer may come before or after dispatch
      // returns, and both are right.
      EXPECT_NE(future.get(), caller) << name;
    }
  }
}

TEST_F(DispatcherTest, RestartAsAdminTellsARefusalFromOtherFailures) {
  struct Case {
    std::expected<void, platform::LaunchRefusal> launch;
    std::string expected;
    bool exits;
  };
  const std::string refused = "не удалось перезапустить Orvane с правами администратора — запрос UAC отклонён";
  // A launch counts as refused when either flag of LaunchRefusal is set, and the code is then left
  // out of the text. With both flags clear the answer names the code, as with 2 here. Only a
  // successful launch asks the application to exit.
  const std::vector<Case> cases = {
      {std::unexpected(platform::LaunchRefusal{true, 1223}), refused, false},
      {std::unexpected(platform::LaunchRefusal{false, 95, true}), refused, false},
      {std::unexpected(platform::LaunchRefusal{false, 2}),
       "не удалось перезапустить Orvane с правами администратора (код 2)", false},
      {{}, "ok: null", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> launches;
    int exits = 0;
    shell.launch_elevated =
        [&](const platform::ElevatedLaunch& launch) -> std::expected<void, platform::LaunchRefusal> {
      // The launch is flattened into one string; a working directory would add " in " and its
      // path, so the comparison below also proves that none is set.
      launches.push_back(launch.executable.string() + " " + launch.parameters +
                         (launch.working_directory.empty() ? "" : " in " + launch.working_directory.string()));
      return c.launch;
    };
    shell.exit_app = [&] { ++exits; };
    EXPECT_EQ(outcome("restart_as_admin"), c.expected);
    // One launch in each round, of the application's own path, with the id of this process for the
    // new one to wait for.
    EXPECT_EQ(launches, std::vector<std::string>{"/opt/orvane/orvane --wait-pid=" +
                                                 std::to_string(platform::current_process_id())});
    EXPECT_EQ(exits, c.exits ? 1 : 0);
  }
  // If the application can't find its own path the command fails with a file-system error. Only
  // the beginning is compared, because the system's own message follows it.
  shell.own_executable = []() -> std::expected<std::filesystem::path, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  };
  EXPECT_TRUE(outcome("restart_as_admin").starts_with("ошибка файловой системы (определение пути к приложению): "));
}

TEST_F(DispatcherTest, OpenBinDirShowsTheCoreFolder) {
  std::vector<std::filesystem::path> opened;
  // The first call succeeds and the second is denied, so one action covers both answers.
  shell.open_folder = [&](const std::filesystem::path& folder) -> std::expected<void, std::error_code> {
    opened.push_back(folder);
    if (opened.size() == 2) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return {};
  };
  EXPECT_EQ(outcome("open_bin_dir"), "ok: null");
  const std::filesystem::path bin = app->data_dir / "bin";
  // The error names the folder as well as the system's reason and code.
  EXPECT_EQ(outcome("open_bin_dir"),
            "ошибка файловой системы (открытие " + bin.string() + " в проводнике): Permission denied (os error 13)");
  // Both calls must pass the same folder, the bin directory under the data directory.
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{bin, bin}));
}

TEST_F(DispatcherTest, ASecondCoreInstallationFailsAtOnce) {
  // Taking the gate by hand stands for an installation that is still running.
  auto permit = app->core_install_gate.try_acquire();
  ASSERT_TRUE(permit);
  EXPECT_EQ(outcome("install_core", R"({"kind":"xray"})"), "загрузка ядра: ядро уже загружается");
  // The gate is shared by both cores, so an installation of one also blocks the other.
  EXPECT_EQ(outcome("install_core", R"({"kind":"sing-box"})"), "загрузка ядра: ядро уже загружается");
}

TEST_F(DispatcherTest, AnInstallationReportsItsStagesAsDownloadEvents) {
  // The listing is out of reach, so the installation ends after its first stage.
  EXPECT_FALSE(call("install_core", R"({"kind":"xray"})").ok);
  const std::vector<std::string> sent = events();
  // A fatal check, because front() on an empty vector is undefined.
  ASSERT_FALSE(sent.empty());
  // The fixture records an event as its name, a space and its payload. This first stage is
  // reported before any size is known, hence the null total.
  EXPECT_EQ(sent.front(), R"(vpn://download {"kind":"xray","stage":"resolving","received":0,"total":null})");
  // A failed installation must give the gate back, or no later one could start.
  EXPECT_FALSE(app->core_install_gate.is_held());
}

// The ids a reply names, in its order: a ping reply's results or a library reply's profiles.
std::vector<std::string> named_ids(const std::string& payload_json) {
  // Stays empty when the payload can't be parsed or holds no array, so the caller's comparison
  // fails instead of the parsing.
  std::vector<std::string> ids;
  const auto parsed = parse_json(payload_json);
  if (!parsed) return ids;
  // A library reply is an object with the rows under "profiles", a ping reply is the array itself.
  const Json& items = parsed->is_object() ? parsed->value("profiles", Json::array()) : *parsed;
  if (!items.is_array()) return ids;
  for (const Json& item : items) ids.push_back(item.value("id", std::string()));
  return ids;
}

// A burst of pings and library reads over a large library, as the page sends after an import: every call is
// answered, and every reply names each stored server exactly once; none comes back short while the others run.
TEST_F(DispatcherTest, ManyCallsAtOnceAllAnswerForEveryServer) {
  constexpr int kServers = 300;
  constexpr int kCalls = 100;
  orvane_test::ClosedPort refusing;  // every probe ends at once, on the refusal
  std::vector<std::string> stored;
  {
    // All the servers go in under one lock with one save, rather than through add(), which would
    // write the file 300 times.
    auto store = app->store_lock.lock();
    for (int i = 0; i < kServers; ++i) {
      Profile profile = server("Сервер " + std::to_string(i), refusing.port());
      // The id is read before the profile is moved into the store.
      stored.push_back(profile.id.to_string());
      store->data().profiles.edit().push_back(std::move(profile));
    }
    repair_selection(store->data());
    ASSERT_TRUE(save_store(*store));
  }
  // Both sides are sorted before they are compared, so the order of a reply doesn't matter but a
  // missing or repeated id does.
  std::ranges::sort(stored);

  std::mutex answers_lock;
  std::vector<std::pair<int, Answer>> answers;
  std::promise<void> all;
  for (int i = 0; i < kCalls; ++i) {
    // Even calls ping and odd ones read the library, 50 of each. An empty list of ids means every
    // stored server.
    const bool ping = i % 2 == 0;
    // The call's number is captured by value because the loop goes on changing it; the rest is
    // shared by reference and guarded by answers_lock.
    dispatcher->dispatch(ping ? "ping_profiles" : "get_library", ping ? R"({"ids":[]})" : "{}", [&, i](Answer answer) {
      std::lock_guard lock(answers_lock);
      answers.emplace_back(i, std::move(answer));
      // Checked under the lock, so exactly one callback sees the hundredth answer and fulfils the
      // promise.
      if (answers.size() == kCalls) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(orvane_test::kEventLimit), std::future_status::ready);

  // The last callback fulfils the promise while it still holds this lock, so taking it here waits
  // until that callback has let go.
  std::lock_guard lock(answers_lock);
  std::set<int> calls;
  for (const auto& [call, answer] : answers) {
    calls.insert(call);
    const char* command = call % 2 == 0 ? "ping_profiles" : "get_library";
    ASSERT_TRUE(answer.ok) << command << " " << answer.payload_json.substr(0, 200);
    std::vector<std::string> ids = named_ids(answer.payload_json);
    std::ranges::sort(ids);
    EXPECT_EQ(ids, stored) << command << " call " << call << " named " << ids.size()
                           << " ids: " << answer.payload_json.substr(0, 200);
  }
  // A hundred answers could also be one call answering twice and another not at all; a hundred
  // different call numbers rule that out.
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
}

}  // namespace
}  // namespace orvane
