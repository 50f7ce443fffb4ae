#include "core/connection/user_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/latch.h"
#include "platform/wall_clock.h"
#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using namespace std::chrono_literals;

TEST(LogLevel, NamesFollowDeclarationOrderAndReadBack) {
  const std::vector<std::pair<LogLevel, std::string_view>> table = {
      {LogLevel::Debug, "debug"}, {LogLevel::Info, "info"}, {LogLevel::Warning, "warning"}, {LogLevel::Error, "error"}};
  for (const auto& [level, name] : table) {
    EXPECT_EQ(log_level_name(level), name);
    EXPECT_EQ(log_level_from_name(name), level);
  }
  EXPECT_LT(LogLevel::Debug, LogLevel::Error);
  EXPECT_EQ(log_level_from_name("Info"), std::nullopt);
  EXPECT_EQ(log_level_from_name("warn"), std::nullopt);
}

TEST(LogLine, JsonKeepsTheKeyOrder) {
  const LogLine line{"xray", LogLevel::Warning, "соединение \"закрыто\"", 1700000000123};
  EXPECT_EQ(to_compact_json(log_line_to_json(line)),
            R"({"source":"xray","level":"warning","text":"соединение \"закрыто\"","timestampMs":1700000000123})");
}

TEST(LogLine, AClockBefore1970GivesTimestampZero) {
  EXPECT_EQ(log_timestamp_ms(-1), 0u);
  EXPECT_EQ(log_timestamp_ms(-86'400'000), 0u);
  EXPECT_EQ(log_timestamp_ms(0), 0u);
  EXPECT_EQ(log_timestamp_ms(1'700'000'000'123), 1'700'000'000'123u);
}

TEST(LogLine, MadeWithTheCurrentTime) {
  const auto before = static_cast<std::uint64_t>(platform::unix_time_ms());
  const LogLine line = make_log_line("sing-box", LogLevel::Error, "x");
  const auto after = static_cast<std::uint64_t>(platform::unix_time_ms());
  EXPECT_GE(line.timestamp_ms, before);
  EXPECT_LE(line.timestamp_ms, after);
}

TEST(LogChannel, LinesPushedWithoutASubscriberAreLostLaterOnesArriveInOrder) {
  LogChannel channel = make_log_channel();
  EXPECT_EQ(channel.capacity(), 1024u);
  push_app_log(channel, LogLevel::Info, "никто не слушает");

  LogReceiver receiver = channel.subscribe();
  push_app_log(channel, LogLevel::Info, "первая");
  push_app_log_owned(channel, LogLevel::Error, std::string("вторая"));

  auto first = receiver.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->source, "app");
  EXPECT_EQ(first->level, LogLevel::Info);
  EXPECT_EQ(first->text, "первая");
  EXPECT_GT(first->timestamp_ms, 0u);
  auto second = receiver.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->level, LogLevel::Error);
  EXPECT_EQ(second->text, "вторая");
  EXPECT_EQ(receiver.try_recv().error().kind, RecvError::Kind::Empty);
}

TEST(LogChannel, ASubscriberMoreThan1024LinesBehindIsToldHowManyItMissed) {
  LogChannel channel = make_log_channel();
  LogReceiver receiver = channel.subscribe();
  for (int i = 0; i < 1030; ++i) push_app_log(channel, LogLevel::Debug, std::to_string(i));

  auto lagged = receiver.try_recv();
  ASSERT_FALSE(lagged);
  EXPECT_EQ(lagged.error().kind, RecvError::Kind::Lagged);
  EXPECT_EQ(lagged.error().missed, 6u);
  EXPECT_EQ(receiver.try_recv()->text, "6");
}

TEST(LogChannel, PushingFromManyThreadsReachesASubscriberThatWaits) {
  LogChannel channel = make_log_channel();
  LogReceiver receiver = channel.subscribe();
  // The pushers run while the subscriber receives; each one's lines keep their order.
  vpn_core::Latch go(1);
  std::vector<std::jthread> pushers;
  for (int t = 0; t < 4; ++t) {
    pushers.emplace_back([&channel, &go, t] {
      go.wait();
      for (int i = 0; i < 100; ++i) push_app_log(channel, LogLevel::Info, std::to_string(t) + ":" + std::to_string(i));
    });
  }
  go.count_down();
  int received = 0;
  std::vector<int> next(4, 0);
  while (received < 400) {
    auto line = receiver.recv(orvane_test::kEventLimit);
    ASSERT_TRUE(line) << "after " << received << " lines";
    const auto colon = line->text.find(':');
    ASSERT_NE(colon, std::string::npos) << line->text;
    const int thread = std::stoi(line->text.substr(0, colon));
    ASSERT_TRUE(thread >= 0 && thread < 4) << line->text;
    EXPECT_EQ(std::stoi(line->text.substr(colon + 1)), next[thread]++) << line->text;
    ++received;
  }
  EXPECT_EQ(next, std::vector<int>(4, 100));
}

TEST(LogChannel, TheLastSenderClosesItForTheSubscribers) {
  auto channel = std::make_unique<LogChannel>(make_log_channel());
  LogReceiver receiver = channel->subscribe();
  push_app_log(*channel, LogLevel::Info, "последняя");
  channel.reset();
  EXPECT_EQ(receiver.recv(orvane_test::kEventLimit)->text, "последняя");
  EXPECT_EQ(receiver.recv(orvane_test::kEventLimit).error().kind, RecvError::Kind::Closed);
}

}  // namespace
}  // namespace vpn_core
