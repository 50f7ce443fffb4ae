/*
 * Tests the task that carries lines from the log channel to the GUI, using a GUI thread that
 * handles events only when told to. A pushed line goes into the channel, the forwarder takes it
 * and calls the sink, and the sink counts it in the backlog and queues it. run_until then takes
 * events off the queue and reports them done, which gives the forwarder room for more. By holding
 * the queue back, the tests make the forwarder block or fall behind at a known point.
 */
#include "desktop/events/log_forwarding.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/base/json.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/log_capture.h"

namespace orvane {
namespace {

// Stands in for the GUI thread behind the shell's event sink: events wait here, counted in the backlog as the
// shell counts them, until the test runs them.
class HeldGuiThread {
 public:
  // The returned sink keeps a pointer to this object, so the forwarding task has to end first. The
  // tests declare the task after the gui, and its destructor joins.
  vpn_core::EventSink sink() {
    return [this](std::string_view name, std::string_view payload) {
      // Counted before the event becomes visible in the queue, so run_until can never report an
      // event done that has not been counted yet.
      backlog->queued();
      {
        std::lock_guard lock(mutex_);
        pending_.push_back({std::string(name), std::string(payload)});
      }
      changed_.notify_all();
    };
  }

  bool wait_pending(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, orvane_test::kEventLimit, [&] { return pending_.size() >= count; });
  }

  // Emits events as they come until `total` log texts have been emitted.
  bool run_until(std::size_t total) {
    // One deadline for the whole run, not one for each event. If it passes first, the result is
    // false and texts holds what did arrive.
    const auto deadline = std::chrono::steady_clock::now() + orvane_test::kEventLimit;
    std::unique_lock lock(mutex_);
    while (texts.size() < total) {
      if (!changed_.wait_until(lock, deadline, [&] { return !pending_.empty(); })) return false;
      auto [name, payload] = std::move(pending_.front());
      pending_.pop_front();
      EXPECT_EQ(name, vpn_core::kLogEvent);
      payloads.push_back(payload);
      texts.push_back((*vpn_core::parse_json(payload))["text"].get<std::string>());
      // The mutex is released while calling into the backlog, so the forwarder can enter the sink
      // meanwhile. texts and payloads need no lock, as the sink touches only pending_.
      lock.unlock();
      backlog->done();
      lock.lock();
    }
    return true;
  }

  std::shared_ptr<EventBacklog> backlog = std::make_shared<EventBacklog>();
  std::vector<std::string> payloads;
  std::vector<std::string> texts;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, std::string>> pending_;
};

std::string line_text(std::size_t i) { return "строка " + std::to_string(i); }

TEST(LogForwarding, SendsEachLineAsTheLogRecord) {
  vpn_core::LogChannel channel = vpn_core::make_log_channel();
  HeldGuiThread gui;
  const auto task = start_log_forwarding(channel, gui.sink(), gui.backlog);
  vpn_core::push_app_log(channel, vpn_core::LogLevel::Warning, "ядро перезапущено");
  ASSERT_TRUE(gui.run_until(1));
  EXPECT_EQ(gui.texts, std::vector<std::string>{"ядро перезапущено"});
  const vpn_core::Json line = *vpn_core::parse_json(gui.payloads[0]);
  EXPECT_TRUE(
      gui.payloads[0].starts_with(R"({"source":"app","level":"warning","text":"ядро перезапущено","timestampMs":)"))
      << gui.payloads[0];
  EXPECT_TRUE(line["timestampMs"].is_number_unsigned());
}

// The first 64 lines fill the window and the next 1500 pile up in the channel, which keeps only
// its newest kLogChannelCapacity lines. The GUI must see the first 64, then the newest ones, with
// the gap reported once. This works only while the burst is larger than the capacity, since
// otherwise nothing is lost.
TEST(LogForwarding, AReaderThatFellBehindWarnsOnceAndGoesOnWithTheNewestLines) {
  constexpr std::size_t window = 64;
  constexpr std::size_t burst = 1500;
  orvane_test::LogCapture diagnostics("orvane_lib");
  vpn_core::LogChannel channel = vpn_core::make_log_channel();
  HeldGuiThread gui;
  const auto task = start_log_forwarding(channel, gui.sink(), gui.backlog, window);

  // Fill the events on their way to the GUI thread, which does not run them yet: the forwarder waits for room
  // before it takes another line, so the burst stays in the channel's ring.
  for (std::size_t i = 0; i < window; ++i) vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, line_text(i));
  // The burst must not start before all 64 have left the channel, or it could push out some of
  // them and change the expected list.
  ASSERT_TRUE(gui.wait_pending(window));
  for (std::size_t i = window; i < window + burst; ++i) {
    vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, line_text(i));
  }
  const std::size_t sent = window + burst;
  ASSERT_TRUE(gui.run_until(window + vpn_core::kLogChannelCapacity));

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < window; ++i) expected.push_back(line_text(i));
  for (std::size_t i = sent - vpn_core::kLogChannelCapacity; i < sent; ++i) expected.push_back(line_text(i));
  // The lost lines are only counted in the diagnostic log: the page gets no line about them.
  EXPECT_EQ(gui.texts, expected);

  // 64 + 1500 = 1564 lines were sent and 64 plus the capacity arrived, so this is 1500 minus the
  // capacity.
  const std::size_t skipped = sent - expected.size();
  std::vector<std::string> warnings;
  for (const std::string& line : diagnostics.lines()) {
    if (line.find(kLogOverflowWarning) != std::string::npos) warnings.push_back(line);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"orvane_lib warning журнал переполнен, часть строк пропущена skipped=" +
                                               std::to_string(skipped)});
}

TEST(LogForwarding, LinesSentBeforeItStartsAreNotForwarded) {
  vpn_core::LogChannel channel = vpn_core::make_log_channel();
  vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, "раньше");
  HeldGuiThread gui;
  const auto task = start_log_forwarding(channel, gui.sink(), gui.backlog);
  // Pushed straight after the start call returns, so the forwarder must already be listening by
  // then, not only once its thread gets going.
  vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, "позже");
  ASSERT_TRUE(gui.run_until(1));
  EXPECT_EQ(gui.texts, std::vector<std::string>{"позже"});
}

TEST(LogForwarding, EndsWhenTheChannelCloses) {
  // Held by pointer so that the channel can be destroyed while the task is still running. If
  // closing did not end the task, the join below would hang.
  auto channel = std::make_unique<vpn_core::LogChannel>(vpn_core::make_log_channel());
  HeldGuiThread gui;
  auto task = start_log_forwarding(*channel, gui.sink(), gui.backlog);
  channel.reset();
  task->join();
  SUCCEED();
}

TEST(LogForwarding, AStopWakesAForwarderWaitingForTheGuiThread) {
  vpn_core::LogChannel channel = vpn_core::make_log_channel();
  HeldGuiThread gui;
  // With a window of 1, the first line uses up the room and the second leaves the forwarder
  // waiting. Nothing calls run_until here, so only the stop can wake it.
  auto task = start_log_forwarding(channel, gui.sink(), gui.backlog, 1);
  vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, "первая");
  vpn_core::push_app_log(channel, vpn_core::LogLevel::Info, "вторая");
  ASSERT_TRUE(gui.wait_pending(1));
  task.reset();  // joins
  SUCCEED();
}

}  // namespace
}  // namespace orvane
