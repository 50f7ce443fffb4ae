#include "desktop/page/bridge/page_outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "tests/support/lib/eventually.h"

namespace orvane {
namespace {

using Outbox = PageOutbox<Utf8Texts>;
using Delivery = Outbox::Delivery;
using Kind = Delivery::Kind;

// The outbox with the GUI thread's part played by the test: each `turn()` is one drain in a turn of the event loop
// that the outbox asked for.
struct OutboxFixture {
  std::shared_ptr<LargeAnswers> large = std::make_shared<LargeAnswers>();
  int requests = 0;
  Outbox outbox{[this] { ++requests; }, large};

  // What one turn hands out.
  std::vector<Delivery> turn() {
    std::vector<Delivery> out;
    outbox.drain([&](const Delivery& delivery) { out.push_back(delivery); });
    return out;
  }
};

std::string payload_of(std::size_t characters) {
  std::string text = "\"";
  text.append(characters - 2, 'x');
  return text + "\"";
}

vpn_core::Json events_of(const Delivery& delivery) {
  EXPECT_EQ(delivery.kind, Kind::Events);
  auto read = vpn_core::parse_json(delivery.text);
  EXPECT_TRUE(read) << delivery.text;
  return read ? *read : vpn_core::Json();
}

TEST(PageOutbox, EventsNextToEachOtherGoAsOneBatchOfOneLineEach) {
  OutboxFixture f;
  f.outbox.post_event("vpn://status", R"({"state":"connecting"})");
  f.outbox.post_event("vpn://log", "{\n\"text\": \"a\"\n}");
  f.outbox.post_event("vpn://log", "{broken");
  EXPECT_EQ(f.outbox.backlog()->size(), 3u);

  const auto delivered = f.turn();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].kind, Kind::Events);
  EXPECT_EQ(delivered[0].events, 3u);
  EXPECT_EQ(delivered[0].text,
            "[\n"
            "[\"vpn://status\",{\"state\":\"connecting\"}],\n"
            "[\"vpn://log\",{\t\"text\": \"a\"\t}],\n"
            "[\"vpn://log\",{broken]\n"
            "]");
  EXPECT_EQ(f.outbox.backlog()->size(), 0u);

  // One event alone is a batch of one; a batch of valid payloads reads as a JSON array of the pairs.
  f.outbox.post_event("vpn://traffic", "[1,2]");
  const auto alone = f.turn();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(events_of(alone[0]), vpn_core::Json::parse(R"([["vpn://traffic",[1,2]]])"));
}

TEST(PageOutbox, AnAnswerBetweenEventsArrivesBetweenThem) {
  OutboxFixture f;
  f.outbox.post_event("vpn://status", R"("connecting")");
  f.outbox.post_event("vpn://status", R"("connected")");
  f.outbox.post_answer(7, true, "null");
  f.outbox.post_event("vpn://status", R"("disconnected")");
  f.outbox.post_answer(8, false, R"("сервер не найден")");
  f.outbox.post_answer(9, true, "{}");

  const auto delivered = f.turn();
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(events_of(delivered[0]),
            vpn_core::Json::parse(R"([["vpn://status","connecting"],["vpn://status","connected"]])"));
  EXPECT_EQ(delivered[1].kind, Kind::Answer);
  EXPECT_EQ(delivered[1].call_id, 7);
  EXPECT_EQ(events_of(delivered[2]), vpn_core::Json::parse(R"([["vpn://status","disconnected"]])"));
  EXPECT_EQ(delivered[3].call_id, 8);
  EXPECT_FALSE(delivered[3].ok);
  EXPECT_EQ(delivered[3].text, R"("сервер не найден")");
  EXPECT_EQ(delivered[4].call_id, 9);
  EXPECT_TRUE(delivered[4].ok);

  // A batch that a turn has taken is closed: the next event starts another.
  f.outbox.post_event("vpn://log", "1");
  f.outbox.post_event("vpn://log", "2");
  const auto later = f.turn();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].events, 2u);
}

TEST(PageOutbox, EveryAnswerIsOneDeliveryAndOnlyALargeSuccessTakesTheTokenRoad) {
  OutboxFixture f;
  const std::string at_limit = payload_of(large_answer_bytes);
  const std::string large = payload_of(large_answer_bytes + 1);
  f.outbox.post_answer(1, true, at_limit);
  f.outbox.post_answer(2, true, large);
  // An error text is never large enough to leave the channel, however long.
  f.outbox.post_answer(3, false, large);
  f.outbox.post_answer(4, true, "null");

  const auto delivered = f.turn();
  ASSERT_EQ(delivered.size(), 4u);
  std::map<int, int> per_call;
  for (const Delivery& delivery : delivered) per_call[delivery.call_id] += 1;
  EXPECT_EQ(per_call, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));

  EXPECT_EQ(delivered[0].kind, Kind::Answer);
  EXPECT_EQ(delivered[0].text, at_limit);
  EXPECT_EQ(delivered[1].kind, Kind::LargeAnswer);
  EXPECT_EQ(delivered[1].text.size(), 32u);
  EXPECT_EQ(delivered[2].kind, Kind::Answer);
  EXPECT_FALSE(delivered[2].ok);
  EXPECT_EQ(delivered[2].text, large);
  EXPECT_EQ(delivered[3].kind, Kind::Answer);
  EXPECT_EQ(delivered[3].text, "null");

  // The token is the body's one way out.
  EXPECT_EQ(f.large->size(), 1u);
  EXPECT_EQ(f.large->take(delivered[1].text), large);
  EXPECT_EQ(f.large->take(delivered[1].text), std::nullopt);
}

TEST(PageOutbox, ATurnHandsOutAtMostItsShareOfPayloadAndAsksForAnotherTurnForTheRest) {
  OutboxFixture f;
  constexpr std::size_t kTenth = kPayloadPerTurn / 10;
  // Events of a tenth of a turn each: a batch takes events until it holds a turn's worth.
  for (int i = 0; i < 25; ++i) f.outbox.post_event("vpn://log", payload_of(kTenth));
  EXPECT_EQ(f.requests, 1) << "one drain asked for, however many were posted";

  const auto first = f.turn();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].events, 10u);
  EXPECT_GE(first[0].size, kPayloadPerTurn);
  EXPECT_EQ(f.requests, 2) << "the rest waits for the next turn";
  EXPECT_EQ(f.outbox.backlog()->size(), 15u);

  const auto second = f.turn();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].events, 10u);
  const auto third = f.turn();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].events, 5u);
  EXPECT_EQ(f.requests, 3) << "nothing left: no further turn";
  EXPECT_TRUE(f.turn().empty());

  // However large, one delivery goes every turn; small ones go many at a time, up to the limit.
  f.outbox.post_answer(1, false, payload_of(3 * kPayloadPerTurn));
  for (int i = 0; i < 2; ++i) f.outbox.post_answer(2 + i, false, payload_of(kPayloadPerTurn / 2));
  for (int i = 0; i < 1000; ++i) f.outbox.post_answer(100 + i, true, "null");
  EXPECT_EQ(f.turn().size(), 1u);
  EXPECT_EQ(f.turn().size(), 2u);
  EXPECT_EQ(f.turn().size(), 1000u);
}

TEST(PageOutbox, WhatAnEmittedDeliveryPostsGoesOutInTheSameTurnWithoutAnotherRequest) {
  OutboxFixture f;
  f.outbox.post_answer(1, true, "null");
  ASSERT_EQ(f.requests, 1);
  std::vector<int> order;
  f.outbox.drain([&](const Delivery& delivery) {
    order.push_back(delivery.call_id);
    // A signal's slot that calls again, answered on the same thread.
    if (delivery.call_id == 1) f.outbox.post_answer(2, true, "null");
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(f.requests, 1);

  // Once the queue ran empty, the next post asks again.
  f.outbox.post_event("vpn://log", "1");
  EXPECT_EQ(f.requests, 2);
}

TEST(PageOutbox, ClosingDropsWhatWaitsAndEverythingAfterAndGivesTheEventsBack) {
  OutboxFixture f;
  f.outbox.post_event("vpn://log", "1");
  f.outbox.post_answer(1, true, "null");
  f.outbox.post_event("vpn://log", "2");
  f.outbox.post_event("vpn://log", "3");
  EXPECT_EQ(f.outbox.backlog()->size(), 3u);
  f.outbox.close();
  EXPECT_EQ(f.outbox.backlog()->size(), 0u);

  f.outbox.post_event("vpn://log", "4");
  f.outbox.post_answer(2, true, "null");
  EXPECT_TRUE(f.turn().empty());
  EXPECT_EQ(f.outbox.backlog()->size(), 0u);
  EXPECT_EQ(f.requests, 1) << "no drain is asked for after closing";
}

// Producers on many threads, the GUI thread draining meanwhile: every answer and event reaches the page once, and
// each producer's own answers and events in the order it made them.
TEST(PageOutbox, ProducersOnManyThreadsKeepTheirOwnOrderAndLoseNothing) {
  std::shared_ptr<LargeAnswers> large = std::make_shared<LargeAnswers>();
  std::atomic<bool> wanted = false;
  Outbox outbox{[&] { wanted = true; }, large, 4096};
  constexpr int kThreads = 6;
  constexpr int kEach = 2000;

  // Each producer's record: its answers' call ids and its events' numbers, as the page saw them.
  std::vector<std::vector<int>> seen(kThreads);
  int answers = 0;
  int events = 0;
  std::atomic<int> running = kThreads;
  const auto emit = [&](const Delivery& delivery) {
    if (delivery.kind == Kind::Events) {
      const vpn_core::Json batch = vpn_core::Json::parse(delivery.text);
      for (const auto& pair : batch) {
        seen[pair[1][0].get<int>()].push_back(pair[1][1].get<int>());
        events += 1;
      }
    } else {
      const int id = delivery.call_id;
      const std::string body = delivery.kind == Kind::LargeAnswer ? *large->take(delivery.text) : delivery.text;
      EXPECT_EQ(vpn_core::Json::parse(body)[0].get<int>(), id / kEach) << body.substr(0, 40);
      seen[id / kEach].push_back(id % kEach);
      answers += 1;
    }
  };
  {
    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string record = "[" + std::to_string(t) + "," + std::to_string(i) + "]";
          if (i % 3 == 0) {
            // Now and then an answer large enough for the token road.
            const std::string padding = i % 300 == 0 ? std::string(large_answer_bytes, ' ') : "";
            outbox.post_answer(t * kEach + i, true, record + padding);
          } else {
            outbox.post_event("vpn://log", record);
          }
        }
        running -= 1;
      });
    }
    // The GUI thread: drains whenever asked, until the producers are done and nothing is left.
    for (;;) {
      const bool done = running == 0;
      if (wanted.exchange(false)) outbox.drain(emit);
      if (done && !wanted) break;
      std::this_thread::yield();
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "producer " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "producer " << t;
  }
  EXPECT_EQ(answers + events, kThreads * kEach);
  EXPECT_EQ(outbox.backlog()->size(), 0u);
  EXPECT_EQ(large->size(), 0u);
}

// What passes through the outbox adds up in its heap return: the name and arguments of every call from the page,
// the payload of every answer (a large one, a refusal) and of every event. Time stands still unless the test moves
// it, and the memory goes back only after the quiet moment that the last of them began.
TEST(PageOutbox, EveryCallAnswerAndEventCountsTowardGivingTheHeapBack) {
  using Pass = std::function<void(Outbox&)>;
  const std::size_t quarter = kWorthReturning / 4;
  const struct {
    std::string_view what;
    Pass pass;
  } cases[] = {
      {"a call's name and arguments",
       [](Outbox& o) { o.received_call("import_text", payload_of(kWorthReturning - 11)); }},
      {"a large answer", [](Outbox& o) { o.post_answer(1, true, payload_of(kWorthReturning)); }},
      {"a refusal", [](Outbox& o) { o.post_answer(1, false, payload_of(kWorthReturning)); }},
      {"an event", [](Outbox& o) { o.post_event("vpn://library", payload_of(kWorthReturning)); }},
      {"the three kinds together",
       [quarter](Outbox& o) {
         o.received_call("import_text", payload_of(quarter - 11));
         o.post_answer(1, false, payload_of(quarter));
         o.post_answer(2, true, payload_of(quarter));
         o.post_event("vpn://library", payload_of(quarter));
       }},
      {"many small calls",
       [](Outbox& o) {
         for (std::size_t i = 0; i < kWorthReturningCalls; ++i) o.received_call("get_status", "{}");
       }},
      {"many small events",
       [](Outbox& o) {
         for (std::size_t i = 0; i < kWorthReturningCalls; ++i) o.post_event("vpn://log", "{}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vpn_core::ManualClock clock;
    std::atomic<int> returns = 0;
    auto heap = std::make_shared<HeapReturn>(clock, [&] { ++returns; });
    Outbox outbox{[] {}, std::make_shared<LargeAnswers>(), kPayloadPerTurn, heap};
    c.pass(outbox);
    ASSERT_TRUE(clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
    EXPECT_EQ(clock.next_deadline(), clock.now() + kQuietBeforeReturn);
    EXPECT_EQ(returns, 0);
    clock.advance(kQuietBeforeReturn);
    ASSERT_TRUE(orvane_test::eventually([&] { return returns == 1; }));
  }
}

}  // namespace
}  // namespace orvane
