#include "core/connection/status.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/connection/manager.h"
#include "core/connection/stopping.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vpn_core::CheckState;
using vpn_core::ConnectionState;

vpn_core::Profile profile(std::string address, std::uint16_t port) {
  vpn_core::Profile result;
  result.id = *vpn_core::Uuid::parse("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
  result.name = "Нидерланды №1";
  result.address = std::move(address);
  result.port = port;
  return result;
}

// What the start and the failure of a connect attempt set, as the connecting code does it.
void fail_an_attempt(vpn_core::Manager& manager, const vpn_core::Profile& attempted, const std::string& message) {
  auto state = manager.lock_state();
  state->generation += 1;
  state->state = ConnectionState::connecting();
  state->mode = vpn_core::ConnectionMode::Proxy;
  state->profile = attempted;
  state->socks_port = 10808;
  state->http_port = 10809;
  state->check = CheckState::idle();
  state.send_status();
  state->state = ConnectionState::failed(message);
  state.send_status();
}

class StatusTest : public ::testing::Test {
 protected:
  orvane_test::TempDir dir;
  vpn_core::Manager manager{dir.path()};
};

TEST_F(StatusTest, BeforeAnyConnection) {
  EXPECT_EQ(vpn_core::serialize_status(manager.current_status()),
            R"({"state":{"state":"disconnected"},"mode":"proxy","profileId":null,"profileName":null,"server":null,)"
            R"("socksPort":0,"httpPort":0,"connectedAtMs":null,"check":{"state":"idle"}})");
}

TEST_F(StatusTest, AFailedAttemptKeepsTheProfileAndPortsUntilADisconnectClearsTheProfile) {
  fail_an_attempt(manager, profile("10.0.0.1", 8443), "процесс «xray» неожиданно завершился: код выхода 23");
  EXPECT_EQ(vpn_core::serialize_status(manager.current_status()),
            R"({"state":{"state":"failed","message":"процесс «xray» неожиданно завершился: код выхода 23"},)"
            R"("mode":"proxy","profileId":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f","profileName":"Нидерланды №1",)"
            R"("server":"10.0.0.1:8443","socksPort":10808,"httpPort":10809,"connectedAtMs":null,)"
            R"("check":{"state":"idle"}})");

  auto after = vpn_core::stop_connection(manager);
  EXPECT_EQ(after, manager.current_status());
  EXPECT_EQ(vpn_core::serialize_status(after),
            R"({"state":{"state":"disconnected"},"mode":"proxy","profileId":null,"profileName":null,"server":null,)"
            R"("socksPort":10808,"httpPort":10809,"connectedAtMs":null,"check":{"state":"idle"}})");
}

TEST_F(StatusTest, ServerTextBracketsAddressesWithAColon) {
  struct Case {
    std::string address;
    std::uint16_t port;
    std::string expected;
  };
  const Case cases[] = {
      {"2001:db8::1", 443, "[2001:db8::1]:443"},
      {"10.0.0.1", 8443, "10.0.0.1:8443"},
      {"nl1.example.com", 443, "nl1.example.com:443"},
      {"fe80::1%eth0", 1, "[fe80::1%eth0]:1"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(vpn_core::server_text(test.address, test.port), test.expected);
    {
      auto state = manager.lock_state();
      state->profile = profile(test.address, test.port);
      state.send_status();
    }
    EXPECT_EQ(manager.current_status().server, test.expected);
  }
}

TEST_F(StatusTest, EveryStateAndCheckHasItsTaggedObject) {
  struct Case {
    ConnectionState state;
    CheckState check;
    std::string expected;
  };
  const Case cases[] = {
      {ConnectionState::connecting(), CheckState::idle(), R"({"state":"connecting"}|{"state":"idle"})"},
      {ConnectionState::connected(), CheckState::checking(), R"({"state":"connected"}|{"state":"checking"})"},
      {ConnectionState::connected(), CheckState::ok(87), R"({"state":"connected"}|{"state":"ok","latencyMs":87})"},
      {ConnectionState::connected(), CheckState::failed("нет ответа"),
       R"({"state":"connected"}|{"state":"failed","message":"нет ответа"})"},
      {ConnectionState::disconnecting(), CheckState::idle(), R"({"state":"disconnecting"}|{"state":"idle"})"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(vpn_core::to_compact_json(vpn_core::connection_state_to_json(test.state)) + "|" +
                  vpn_core::to_compact_json(vpn_core::check_state_to_json(test.check)),
              test.expected);
  }
  vpn_core::Status connected;
  connected.state = ConnectionState::connected();
  connected.mode = vpn_core::ConnectionMode::Tun;
  connected.profile_id = profile("a", 1).id;
  connected.profile_name = "x";
  connected.server = "a:1";
  connected.socks_port = 20000;
  connected.http_port = 20001;
  connected.connected_at_ms = 1'700'000'000'123;
  connected.check = CheckState::ok(12);
  EXPECT_EQ(vpn_core::serialize_status(connected),
            R"({"state":{"state":"connected"},"mode":"tun","profileId":"6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f",)"
            R"("profileName":"x","server":"a:1","socksPort":20000,"httpPort":20001,"connectedAtMs":1700000000123,)"
            R"("check":{"state":"ok","latencyMs":12}})");
}

TEST_F(StatusTest, CurrentStatusAnswersWhileAConnectHoldsTheLocks) {
  std::promise<void> holding;
  std::promise<void> release;
  std::jthread connect([&] {
    auto permit = manager.operation_lock().try_acquire();
    EXPECT_TRUE(permit.has_value());
    auto state = manager.lock_state();
    state->state = ConnectionState::connecting();
    state.send_status();
    holding.set_value();
    // Longer than the wait for the answer below, so that an answer held up by the locks fails that wait.
    release.get_future().wait_for(2 * orvane_test::kEventLimit);
  });
  holding.get_future().wait();
  auto answer = std::async(std::launch::async, [&] { return manager.current_status(); });
  ASSERT_EQ(answer.wait_for(orvane_test::kEventLimit), std::future_status::ready);
  EXPECT_EQ(answer.get().state, ConnectionState::connecting());
  release.set_value();
}

TEST_F(StatusTest, SubscribersSeeTheCurrentValueAndEachLaterChange) {
  auto receiver = manager.subscribe_status();
  EXPECT_EQ(receiver.get().state, ConnectionState::disconnected());
  {
    auto state = manager.lock_state();
    state->state = ConnectionState::connecting();
    state.send_status();
  }
  ASSERT_TRUE(receiver.changed(2s).has_value());
  EXPECT_EQ(receiver.get_and_mark_seen().state, ConnectionState::connecting());
  EXPECT_FALSE(receiver.has_changed());
}

}  // namespace
