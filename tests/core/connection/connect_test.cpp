// Connecting a profile with the stand-in core: the published states, the log, the ports, the documents, the
// refusals and what is left running after a failure.

#include "core/connection/connect.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <future>

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/connection/local_ports.h"
#include "core/connection/stopping.h"
#include "platform/loopback.h"
#include "tests/core/connection/connection_fixture.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/stand_in_resolver.h"

namespace vpn_core {
namespace {

using orvane_test::ConnectionFixture;
using orvane_test::ScopedEnvironment;
using Kind = ConnectionState::Kind;

// Taking a CoreError by value lets a test pass a bare error such as errors::PortBusy{port}.
// Comparing the diagnostics then checks the fields it carries, here the port, along with its kind.
std::string diagnostic_of(CoreError error) { return error.diagnostic(); }

class ConnectTest : public ConnectionFixture {
 protected:
  // Reads a core's document back from the data directory. It exists only once a connect has got as
  // far as writing it, so call this after a successful connect().
  Json written(const char* name) { return parse_json(orvane_test::read_text(dir / "configs" / name).value()).value(); }
};

// One full pass through proxy mode: a second thread catches the Connecting status while connect()
// runs here, then the final status, the log, the written document and the manager's state are
// compared with each other.
TEST_F(ConnectTest, ProxyModeGoesThroughConnectingToConnectedAndTheCheckConfirmsTheTunnel) {
  const Status before = manager->current_status();
  // Subscribed before connect() starts, so the receiver already exists when Connecting is
  // published. The wait needs its own thread because connect() returns only after that state has
  // passed.
  auto receiver = manager->subscribe_status();
  auto connecting = std::async(std::launch::async, [&] {
    return receiver.wait_for([](const Status& s) { return s.state.kind == Kind::Connecting; },
                             orvane_test::kEventLimit);
  });
  auto connected = connect();
  ASSERT_TRUE(connected) << connected.error().message();

  auto seen = connecting.get();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->profile_id, profile.id);
  EXPECT_EQ(seen->server, "server.test:443");
  EXPECT_EQ(seen->socks_port, settings.socks_port);
  EXPECT_EQ(seen->check, CheckState::idle());
  EXPECT_EQ(seen->connected_at_ms, std::nullopt);

  const Status status = manager->current_status();
  EXPECT_EQ(status.state, ConnectionState::connected());
  EXPECT_EQ(status.mode, ConnectionMode::Proxy);
  EXPECT_EQ(status.profile_name, "test");
  EXPECT_EQ(status.http_port, settings.http_port);
  ASSERT_TRUE(status.connected_at_ms.has_value());
  // Guards the unit as well as the presence: a time in seconds would be about a thousand times
  // smaller and fail here.
  EXPECT_GT(*status.connected_at_ms, 1'700'000'000'000u);
  // The check runs on after connect() returns and may be at any stage by now, so the only certain
  // thing is that it has left Idle.
  EXPECT_NE(status.check.kind, CheckState::Kind::Idle);
  EXPECT_NE(before, status);

  const Status checked = wait_for_check();
  ASSERT_EQ(checked.check.kind, CheckState::Kind::Ok) << checked.check.message;
  EXPECT_GE(checked.check.latency_ms, 1u);
  ASSERT_EQ(check_server.requests().size(), 1u);

  // Waiting for the last expected sentence makes the exact count meaningful: by then the three
  // earlier lines are in, and a fifth "app" line would fail the test.
  const auto lines = app_lines("доступ в интернет подтверждён");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "подключение к «test» в режиме прокси…");
  EXPECT_EQ(lines[1].text, "адрес сервера server.test → 203.0.113.10");
  EXPECT_EQ(lines[2].text, "подключено к «test»");
  EXPECT_EQ(lines[3].text, fmt::format("доступ в интернет подтверждён, задержка {} мс", checked.check.latency_ms));
  for (const auto& line : lines) EXPECT_EQ(line.level, LogLevel::Info) << line.text;

  // The document carries the server's credentials: it is the owner's alone.
  const Json document = written("xray.json");
  EXPECT_EQ(document["inbounds"][0]["port"], settings.socks_port);
  EXPECT_EQ(document["dns"]["hosts"]["server.test"], "203.0.113.10");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "configs" / "xray.json").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What remains must be 0600: read and write for
  // the owner, nothing for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    // The block bounds the guard's life, so the state is unlocked again before the next connect().
    auto state = manager->lock_state();
    ASSERT_TRUE(state->metrics_port.has_value()) << "statistics are on by default";
    EXPECT_EQ(document["metrics"]["listen"], fmt::format("127.0.0.1:{}", *state->metrics_port));
    EXPECT_EQ(state->stats_tags, std::vector<std::string>{"proxy"});
    EXPECT_TRUE(state->xray.has_value());
    EXPECT_FALSE(state->singbox.has_value());
  }

  // A connect on top of a live connection is refused and leaves the whole status as it was,
  // including the connection time and the finished check's latency.
  auto again = connect();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<errors::AlreadyConnected>());
  EXPECT_EQ(manager->current_status(), checked);
}

// Cores open their inbounds one after the other, and the internet check goes through the HTTP port at once: the
// connection counts as up only when that port accepts too.
TEST_F(ConnectTest, ConnectedOnlyOnceTheHttpInboundAcceptsToo) {
  const std::filesystem::path gate = dir.path() / "http-gate";
  ScopedEnvironment held_back("FAKE_CORE_HTTP_GATE_FILE", gate.string());
  auto connecting = std::async(std::launch::async, [&] { return connect(); });
  // Seeing the SOCKS port accept first gives the next check its meaning: the status is still
  // Connecting although one inbound is already up.
  ASSERT_TRUE(orvane_test::eventually([&] {
    return platform::loopback_port_accepts(settings.socks_port, std::chrono::milliseconds(100));
  })) << "the SOCKS inbound never accepted";
  // The core runs and its SOCKS inbound accepts, but its HTTP inbound does not listen: not connected yet.
  EXPECT_EQ(manager->current_status().state.kind, Kind::Connecting);
  EXPECT_FALSE(platform::loopback_port_accepts(settings.http_port, std::chrono::milliseconds(100)));
  // Creating the file is the signal; its content is empty.
  orvane_test::write_text(gate, "");
  auto connected = connecting.get();
  ASSERT_TRUE(connected) << connected.error().message();
  EXPECT_TRUE(platform::loopback_port_accepts(settings.http_port, std::chrono::milliseconds(500)));
  const Status checked = wait_for_check();
  EXPECT_EQ(checked.check.kind, CheckState::Kind::Ok) << checked.check.message;
}

TEST_F(ConnectTest, ProxyModeFailsOnATakenPortBeforeAnyChange) {
  // Each round occupies one port and frees it again at its end, so in the second round only the
  // HTTP port is busy and the error has to name that one.
  for (bool socks : {true, false}) {
    SCOPED_TRACE(socks ? "SOCKS port" : "HTTP port");
    const std::uint16_t port = socks ? settings.socks_port : settings.http_port;
    auto taken = platform::LoopbackListener::open(port);
    ASSERT_TRUE(taken);
    const Status before = manager->current_status();

    auto connected = connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().diagnostic(), diagnostic_of(errors::PortBusy{port}));
    EXPECT_EQ(connected.error().message(),
              fmt::format("порт {} уже занят другой программой (часто это другой VPN-клиент — Happ, v2rayN) — закройте "
                          "её или смените порт в настройках",
                          port));
    EXPECT_EQ(manager->current_status(), before);
    EXPECT_TRUE(app_lines().empty());
    // The ports are tested before the document is written, so a refused attempt leaves no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "configs" / "xray.json"));
  }
}

TEST_F(ConnectTest, TunModeMovesTakenPortsToTwoFreeOnesAndForwardsSingBoxThere) {
  settings.mode = ConnectionMode::Tun;
  const std::uint16_t socks = settings.socks_port;
  const std::uint16_t http = settings.http_port;
  // Only the HTTP port is taken, yet both ports are expected to change below: the pair is replaced
  // as a whole.
  auto taken = platform::LoopbackListener::open(http);
  ASSERT_TRUE(taken);

  auto connected = connect();
  ASSERT_TRUE(connected) << connected.error().message();

  const Status status = manager->current_status();
  EXPECT_EQ(status.mode, ConnectionMode::Tun);
  EXPECT_NE(status.socks_port, socks);
  EXPECT_NE(status.http_port, http);
  EXPECT_NE(status.socks_port, status.http_port);
  // The awaited word ends differently from the one in the opening line «подключение к…», so this
  // waits for the success line and not for the start of the attempt.
  const auto lines = app_lines("подключено");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, fmt::format("порты {}/{} заняты другой программой — туннель использует свободные {}/{}",
                                       socks, http, status.socks_port, status.http_port));
  EXPECT_EQ(lines[1].text, "подключение к «test» в режиме TUN…");

  EXPECT_EQ(written("xray.json")["inbounds"][0]["port"], status.socks_port);
  const Json singbox = written("singbox.json");
  bool forwards = false;
  // Outbounds without a server_port yield 0, which cannot equal the port in use. One outbound
  // pointing at the new SOCKS port is enough, wherever it stands in the list.
  for (const Json& outbound : singbox["outbounds"]) {
    forwards = forwards || (outbound.value("server_port", 0) == status.socks_port);
  }
  EXPECT_TRUE(forwards) << to_pretty_json(singbox);
  auto state = manager->lock_state();
  // TUN mode needs both processes, while proxy mode above runs Xray alone.
  EXPECT_TRUE(state->xray && state->singbox);
}

// These refusals are decided before the attempt begins, so unlike a core failing at start they
// leave no Failed state. One status taken at the top serves for all four cases.
TEST_F(ConnectTest, RefusalsReturnWithoutALogLineOrAStatusChange) {
  const Status before = manager->current_status();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Profile profile;
    std::string message;
  };
  // The order matters, as removed programs stay removed: the last case returns to proxy mode so
  // that the sing-box deleted before it plays no part. The second host is percent-encoded UTF-8,
  // where %C3%A9 becomes é, and the parenthesis after it is what a domain name may not contain.
  // For the missing programs just the file name is looked for in the message.
  const std::vector<Case> cases = {
      {"placeholder address", [] {}, server_profile("127.0.0.7"),
       "«test» — информационная запись подписки, а не сервер"},
      {"server name that cannot be dialled", [] {}, server_profile("%C3%A9(.test"),
       "не удалось разобрать ссылку на сервер: имя сервера «é(.test» не является допустимым доменным именем (IDNA)"},
      {"no sing-box in TUN mode",
       [&] {
         std::filesystem::remove(dir / "bin" / "sing-box");
         settings.mode = ConnectionMode::Tun;
       },
       profile, "sing-box"},
      {"no Xray",
       [&] {
         std::filesystem::remove(dir / "bin" / "xray");
         settings.mode = ConnectionMode::Proxy;
       },
       profile, "xray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto connected = connect(c.profile);
    ASSERT_FALSE(connected);
    EXPECT_NE(connected.error().message().find(c.message), std::string::npos) << connected.error().message();
    EXPECT_EQ(manager->current_status(), before);
    EXPECT_TRUE(app_lines().empty());
  }
}

// Once a core has been launched, a failure is published and logged, and both cores must be gone
// afterwards. The cases cover a core that stays silent, one that exits, one that reports a busy
// port and a sing-box that fails after Xray is up.
TEST_F(ConnectTest, ACoreThatFailsAtStartFailsTheConnectionAndIsStopped) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> environment;
    ConnectionMode mode;
    std::string message;
  };
  // This wording in a core's output adds the busy-port explanation to the exit message. Compare
  // the "something broke" case, whose expected text stops at the exit code.
  const std::string in_use =
      "Failed to start: main: failed to listen TCP on 127.0.0.1:1 > bind: address already in use";
  const std::vector<Case> cases = {
      {"never listens",
       {{"FAKE_CORE_NEVER_LISTEN", "1"}},
       ConnectionMode::Proxy,
       fmt::format("«xray» не начал принимать соединения на порту {} за 8 с — подробности в журнале",
                   settings.socks_port)},
      {"exits with code 1",
       {{"FAKE_CORE_FAIL_LINE", "something broke"}},
       ConnectionMode::Proxy,
       "процесс «xray» неожиданно завершился: код выхода 1"},
      {"address in use",
       {{"FAKE_CORE_FAIL_LINE", in_use}},
       ConnectionMode::Proxy,
       "процесс «xray» неожиданно завершился: код выхода 1: порт уже занят другой программой"},
      {"sing-box dies",
       {{"FAKE_CORE_ONLY", "sing-box"}, {"FAKE_CORE_FAIL_LINE", "no tun"}},
       ConnectionMode::Tun,
       "процесс «sing-box» неожиданно завершился: код выхода 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variables must stay set for the whole connect() and be gone before the next case, hence
    // a container that lives for exactly one round.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : c.environment)
      environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    settings.mode = c.mode;
    // A sing-box that dies counts as started once it has outlived the ready delay, and a loaded machine may take
    // longer than that to start the stand-in at all: the watch lasts until the death is seen.
    manager->set_singbox_ready_delay(c.mode == ConnectionMode::Tun ? orvane_test::kEventLimit : kSingboxReadyDelay);

    auto connected = connect();
    ASSERT_FALSE(connected);
    const std::string message = connected.error().message();
    // Only the beginning is compared, so the message may go on with further detail. The full text
    // is then required to be the same in the status and in the log.
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    const Status status = manager->current_status();
    EXPECT_EQ(status.state, ConnectionState::failed(message));
    EXPECT_EQ(status.profile_id, profile.id) << "the attempted profile stays visible";
    EXPECT_EQ(status.check, CheckState::idle());
    const auto lines = app_lines("ошибка подключения");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "ошибка подключения: " + message);
    EXPECT_EQ(lines.back().level, LogLevel::Error);
    {
      // Neither core may still be held, whichever of them failed.
      auto state = manager->lock_state();
      EXPECT_FALSE(state->xray || state->singbox);
    }
    // In these two cases Xray is still running when the attempt fails and has to be told to stop.
    // In the other two it has already exited by itself and would never log the signal.
    if (c.name == "never listens" || c.name == "sing-box dies") {
      EXPECT_TRUE(core_said("xray", "stopping on signal")) << "the started Xray is stopped";
    }
    EXPECT_TRUE(ensure_port_free(settings.socks_port)) << "nothing is left on the SOCKS port";
    // The fixture keeps every received line. Without this the next round would find the old
    // failure line at once and could compare against it.
    received_.clear();
  }
}

TEST_F(ConnectTest, ServerLookups) {
  // A provider's document with three servers, one of which does not resolve.
  Profile provider = profile;
  // gone.test has no entry in dns, so the fixture's resolver fails it. The freedom outbound has no
  // server and needs no lookup.
  provider.template_ = Json::parse(R"({"outbounds":[
      {"protocol":"vless","tag":"a","settings":{"vnext":[{"address":"a.test","port":443}]}},
      {"protocol":"vless","tag":"b","settings":{"vnext":[{"address":"gone.test","port":443}]}},
      {"protocol":"trojan","tag":"c","settings":{"servers":[{"address":"c.test","port":8443}]}},
      {"protocol":"freedom","tag":"direct"}]})");
  // The IPv6 address comes first on purpose: picking the second one shows a preference for IPv4,
  // not just the first answer.
  dns["a.test"] = {"2001:db8::1", "198.51.100.1"};
  dns["c.test"] = {"198.51.100.3"};

  auto connected = connect(provider);
  ASSERT_TRUE(connected) << connected.error().message();
  const auto lines = texts(app_lines("подключено"));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "не удалось определить IP-адрес сервера «gone.test»: host not found — сервер пропущен"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "адрес сервера a.test → 198.51.100.1"), lines.end())
      << "IPv4 is preferred";
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "используется конфиг провайдера: его маршрутизация и автовыбор сервера сохранены"),
            lines.end());
  const Json document = written("xray.json");
  EXPECT_EQ(document["dns"]["hosts"]["a.test"], "198.51.100.1");
  EXPECT_FALSE(document["dns"]["hosts"].contains("gone.test"));
  // The core gets no name of the skipped server to look up itself; rules naming its tag stay valid.
  EXPECT_EQ(document["outbounds"][1], Json::parse(R"({"protocol": "blackhole", "tag": "b"})"));
  {
    auto state = manager->lock_state();
    // The skipped server's tag "b" is still counted although its outbound is now a blackhole,
    // while "direct" is left out.
    EXPECT_EQ(state->stats_tags, (std::vector<std::string>{"a", "b", "c"}));
  }
  // Needed before the next connect, which would otherwise be refused as AlreadyConnected.
  stop_connection(*manager);

  // The document's own hosts: "h.test" is answered with an address and not looked up, "chain.test" is sent on to
  // "far.test", which is looked up and pinned, and "empty.test" is answered with no address at all.
  Profile with_hosts = provider;
  with_hosts.template_ = Json::parse(R"({"outbounds":[
      {"protocol":"vless","tag":"h","settings":{"vnext":[{"address":"h.test","port":443}]}},
      {"protocol":"vless","tag":"chain","settings":{"vnext":[{"address":"chain.test","port":443}]}},
      {"protocol":"vless","tag":"empty","settings":{"vnext":[{"address":"empty.test","port":443}]}},
      {"protocol":"freedom","tag":"direct"}],
    "dns":{"hosts":{"h.test":"198.51.100.7","chain.test":"far.test","empty.test":""}}})");
  // h.test, chain.test and empty.test get no entry here, so looking any of them up would give
  // "host not found" instead of the lines expected below.
  dns["far.test"] = {"198.51.100.8"};
  auto hosted = connect(with_hosts);
  ASSERT_TRUE(hosted) << hosted.error().message();
  // Lines of the first connect are still in this list. The searches stay exact because the three
  // host names occur only in this second document.
  const auto hosted_lines = texts(app_lines("подключено"));
  for (const char* line : {"адрес сервера h.test → 198.51.100.7", "адрес сервера chain.test → 198.51.100.8",
                           "не удалось определить IP-адрес сервера «empty.test»: в dns.hosts конфига для него нет "
                           "IP-адреса — сервер пропущен"}) {
    EXPECT_NE(std::find(hosted_lines.begin(), hosted_lines.end(), line), hosted_lines.end()) << line;
  }
  // Comparing the whole object shows that the provider's entries are kept word for word, the alias
  // and the empty one included, and that far.test is the single addition.
  EXPECT_EQ(written("xray.json")["dns"]["hosts"], Json::parse(R"({"h.test": "198.51.100.7", "chain.test": "far.test",
      "empty.test": "", "far.test": "198.51.100.8"})"));
  stop_connection(*manager);

  // None resolves: the last failure is the answer.
  dns.erase("a.test");
  // gone.test never had an answer, so now all three lookups fail. c.test comes last in the
  // document, which is why its error is the one returned.
  dns.erase("c.test");
  auto failed = connect(provider);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().diagnostic(), diagnostic_of(errors::Resolve{"c.test", "host not found"}));
  EXPECT_EQ(manager->current_status().state, ConnectionState::failed(failed.error().message()));

  // A single server that does not resolve fails at once.
  auto single = connect(server_profile("gone.test"));
  // No disconnect was needed in between: a failed attempt does not count as connected, so this one
  // reaches its own lookup.
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().diagnostic(), diagnostic_of(errors::Resolve{"gone.test", "host not found"}));
}

// Server names that never get an answer. Every lookup of the attempt is in progress before its one limit has
// passed, the attempt ends when that limit passes with the sentence of its last server (or its only one), and a
// disconnect pressed meanwhile goes ahead as soon as the attempt has ended.
TEST_F(ConnectTest, NamesThatNeverAnswerEndTheAttemptAfterOneLimitAndADisconnectThen) {
  // One server uses the plain profile, 25 use a provider's document. The larger number would show
  // lookups done in turn or in small batches.
  for (const int servers : {1, 25}) {
    SCOPED_TRACE(servers);
    Profile attempted = server_profile("s1.test");
    if (servers > 1) {
      Json outbounds = Json::array();
      for (int i = 1; i <= servers; ++i) {
        // fmt reads doubled braces as literal ones, and {0} is used twice: i = 3 gives the tag s3
        // and the address s3.test.
        outbounds.push_back(Json::parse(fmt::format(
            R"({{"protocol":"vless","tag":"s{0}","settings":{{"vnext":[{{"address":"s{0}.test","port":443}}]}}}})",
            i)));
      }
      attempted.template_ = Json{{"outbounds", outbounds}};
    }
    // Time moves only through advance(), so the limit can pass without the test waiting for it.
    ManualClock clock;
    const auto start = clock.now();
    // The profile and the clock stand above the futures because the tasks use them by reference,
    // and a future from std::async waits for its task when destroyed.
    std::future<Result<void>> connecting;
    std::future<Status> disconnecting;
    // Goes first: a lookup still waiting then answers, so that an attempt ends however a check below failed.
    orvane_test::StandInResolver never({}, orvane_test::kEventLimit);
    orvane_test::LogCapture diagnostics("vpn_core::process");
    connecting = std::async(std::launch::async, [&, resolve = never.resolver()] {
      return connect_profile(*manager, attempted, settings, resolve, clock);
    });
    // None of these lookups has been answered, so reaching the full count proves that no lookup
    // waits for an earlier one to finish.
    ASSERT_TRUE(orvane_test::eventually([&] { return never.calls() == servers; }));
    // The attempt must have begun its sleep before the deadline is read and the clock moved. As
    // the clock has stood still so far, that deadline is exactly start plus the limit.
    ASSERT_TRUE(clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
    EXPECT_EQ(never.most_at_once(), servers);
    EXPECT_EQ(clock.next_deadline(), start + kServerLookupLimit);
    disconnecting = std::async(std::launch::async, [&] { return stop_connection(*manager); });
    // The disconnect is queued at the operation lock before time moves on, so it really is pressed
    // during the attempt. The status shows that it has not cut the attempt short.
    ASSERT_TRUE(orvane_test::eventually([&] { return manager->operation_lock().waiting() == 1; }));
    EXPECT_EQ(manager->current_status().state.kind, Kind::Connecting);

    clock.advance(kServerLookupLimit);
    // A bounded wait turns a stuck attempt into a failed assertion, where get() alone would block.
    ASSERT_EQ(connecting.wait_for(orvane_test::kEventLimit), std::future_status::ready);
    auto connected = connecting.get();
    ASSERT_FALSE(connected);
    const std::string last = fmt::format("s{}.test", servers);
    EXPECT_EQ(connected.error().diagnostic(), diagnostic_of(errors::Resolve{last, "DNS не ответил вовремя"}));
    EXPECT_EQ(clock.sleeps_begun(), 1u) << "one limit for the whole attempt";

    ASSERT_EQ(disconnecting.wait_for(orvane_test::kEventLimit), std::future_status::ready);
    EXPECT_EQ(disconnecting.get().state, ConnectionState::disconnected());
    EXPECT_EQ(manager->current_status().state, ConnectionState::disconnected());
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty capture.
    EXPECT_TRUE(diagnostics.messages().empty()) << diagnostics.lines().front();

    // A single server gives just the failure line. With 25 there are 25 skipped-server lines and
    // then the failure line, 26 in all after the opening one.
    std::vector<std::string> expected;
    if (servers > 1) {
      for (int i = 1; i <= servers; ++i) {
        expected.push_back(fmt::format(
            "не удалось определить IP-адрес сервера «s{}.test»: DNS не ответил вовремя — сервер пропущен", i));
      }
    }
    expected.push_back("ошибка подключения: " + connected.error().message());
    auto lines = texts(app_lines("ошибка подключения"));
    // Also protects front() and begin() + 1 below, which need at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "подключение к «test» в режиме прокси…");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected) << "in endpoint order";
    received_.clear();
  }
}

// The warning depends on two things together: a version below 26.5.3 and a provider's document
// with a freedom outbound. Each case changes one of them.
TEST_F(ConnectTest, AnXrayThatDoesNotReadFinalRulesIsNamedOnceWhenAProvidersFreedomOutboundIsWritten) {
  // The probe runs the stand-in, which a loaded machine may be slow to start.
  manager->set_version_probe_limit(orvane_test::kEventLimit);
  Profile with_freedom = profile;
  // The outbound is spelled "Direct" here and still has to count as a freedom outbound.
  with_freedom.template_ = Json::parse(R"({"outbounds":[
      {"protocol":"vless","tag":"proxy","settings":{"vnext":[{"address":"server.test","port":443}]}},
      {"protocol":"Direct","tag":"direct"}]})");
  Profile without_freedom = with_freedom;
  // Changes a copy, so with_freedom keeps its outbound for the other cases.
  without_freedom.template_->at("outbounds").at(1) = Json::parse(R"({"protocol":"blackhole","tag":"block"})");
  const auto older = [](const char* version) {
    return fmt::format(
        "установленное ядро Xray {} старше 26.5.3 и не проверяет, куда подключаются прямые выходы "
        "конфига провайдера; обновите ядро в настройках",
        version);
  };
  struct Case {
    const char* what;
    std::optional<std::string> version_line;
    const Profile* connected;
    std::vector<std::string> warned;
  };
  // The limit is tested from both sides: 26.5.2 warns, 26.5.3 does not. A leading v is accepted
  // and dropped from the sentence, and an unreadable version gives no warning. The last two cases
  // run the old version and stay silent because of their documents alone.
  const Case cases[] = {
      {"the stand-in's own version", std::nullopt, &with_freedom, {older("25.1.30")}},
      {"a release just before",
       "Xray 26.5.2 (Xray, Penetrates Everything.) 0 (go1.24.0 linux/amd64)",
       &with_freedom,
       {older("26.5.2")}},
      {"an old release written with a v",
       "Xray v1.8.4 (Xray, Penetrates Everything.)",
       &with_freedom,
       {older("1.8.4")}},
      {"the first release that reads them", "Xray 26.5.3 (Xray, Penetrates Everything.)", &with_freedom, {}},
      {"a later release", "Xray 26.7.28 (Xray, Penetrates Everything.)", &with_freedom, {}},
      {"a version the program cannot read", "Xray beta", &with_freedom, {}},
      {"a provider's document without a freedom outbound", std::nullopt, &without_freedom, {}},
      {"the program's own document", std::nullopt, &profile, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment version("FAKE_CORE_VERSION_LINE", c.version_line);
    auto connected = connect(*c.connected);
    ASSERT_TRUE(connected) << connected.error().message();
    // Collecting the warnings in a list, not a flag, makes a repeated one fail the comparison.
    std::vector<std::string> warned;
    for (const LogLine& line : app_lines("подключено")) {
      if (!line.text.starts_with("установленное ядро Xray")) continue;
      EXPECT_EQ(line.level, LogLevel::Warning);
      warned.push_back(line.text);
    }
    EXPECT_EQ(warned, c.warned);
    // Both steps separate the cases: the next connect must not be refused, and this case's warning
    // must not be counted again.
    stop_connection(*manager);
    received_.clear();
  }
}

TEST_F(ConnectTest, WithoutStatisticsNoMetricsListenerIsOpened) {
  settings.traffic_stats = false;
  ASSERT_TRUE(connect());
  EXPECT_FALSE(written("xray.json").contains("metrics"));
  auto state = manager->lock_state();
  // No port is reserved either, so the document and the manager's state agree that statistics are
  // off.
  EXPECT_EQ(state->metrics_port, std::nullopt);
}

// The first connect stays in Connecting until its core's HTTP inbound may listen, and the second is let on only once
// it waits at the operation lock.
TEST_F(ConnectTest, ASecondConnectWaitsForTheFirstAndThenFindsItConnected) {
  const std::filesystem::path gate = dir.path() / "http-gate";
  ScopedEnvironment held_back("FAKE_CORE_HTTP_GATE_FILE", gate.string());
  auto first = std::async(std::launch::async, [&] { return connect(); });
  // On a timeout wait_for_status() returns the current status, so a first connect that never gets
  // this far fails here and does not hang.
  ASSERT_EQ(wait_for_status([](const Status& s) { return s.state.kind == Kind::Connecting; }).state.kind,
            Kind::Connecting);
  auto second = std::async(std::launch::async, [&] { return connect(); });
  // One waiter means the second connect is queued behind the first, which cannot finish while the
  // gate file is missing.
  ASSERT_TRUE(orvane_test::eventually([&] { return manager->operation_lock().waiting() == 1; }))
      << "the second connect never reached the operation lock";
  orvane_test::write_text(gate, "");
  ASSERT_TRUE(first.get());
  // The second connect is judged by the state it finds once it gets the lock, not by the one at
  // its call, so it is refused and does not start another core.
  const auto refused = second.get();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::AlreadyConnected>());
}

}  // namespace
}  // namespace vpn_core
