/*
 * Exercises a store that swaps a text for a one-time token: keep() returns 32 lowercase hex
 * digits, and take() gives the text back once and nullopt after that. Expiry is tested with time
 * points passed in by hand, so no test has to sleep. The last test shares one store between
 * threads without a lock of its own.
 */
#include "desktop/page/bridge/large_answers.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = LargeAnswers::Clock;

TEST(LargeAnswers, AnAnswerIsTakenWholeOnceByItsOwnToken) {
  LargeAnswers answers;
  std::string library = R"({"profiles":[)";
  for (int i = 0; i < 3000; ++i) library += R"({"name":"🇩🇪 Германия, Франкфурт №)" + std::to_string(i) + R"("},)";
  // Each profile ends in a comma, so the last one is overwritten by the closing bracket: `...},`
  // becomes `...}]`.
  library.back() = ']';
  library += '}';
  const std::string token = answers.keep(library);
  const std::string other = answers.keep("[1]");

  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
  EXPECT_NE(token, other);
  EXPECT_EQ(answers.size(), 2u);
  // Near misses spend nothing.
  for (const std::string& wrong : {std::string(), token.substr(0, 31), token + "0", std::string(32, '0')}) {
    EXPECT_EQ(answers.take(wrong), std::nullopt) << wrong;
  }
  EXPECT_EQ(answers.take(token), library);
  EXPECT_EQ(answers.take(token), std::nullopt);
  EXPECT_EQ(answers.take(other), "[1]");
  EXPECT_EQ(answers.size(), 0u);
}

TEST(LargeAnswers, AnAnswerNotTakenInTimeIsDroppedWhenTheStoreIsNextUsed) {
  LargeAnswers answers(10s);
  const Clock::time_point start{};
  const std::string forgotten = answers.keep("forgotten", start);
  const std::string fetched = answers.keep("fetched", start + 5s);

  EXPECT_EQ(answers.take(fetched, start + 14s), "fetched");  // 9 s after it was kept
  EXPECT_EQ(answers.size(), 0u) << "the answer kept 14 s ago went with that take";
  EXPECT_EQ(answers.take(forgotten, start + 14s), std::nullopt);

  // The limit itself counts as too late: kept at 20 s with a 10 s lifetime, it is dropped by the
  // keep() at 30 s, which leaves only "next".
  const std::string late = answers.keep("late", start + 20s);
  answers.keep("next", start + 30s);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.take(late, start + 30s), std::nullopt);
}

std::string label(int thread, int answer) { return std::to_string(thread).append(":").append(std::to_string(answer)); }

TEST(LargeAnswers, ThreadsKeepingAndTakingAtOnceEachGetTheirOwnAnswers) {
  LargeAnswers answers;
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  // Sized before the threads start, so each thread appends to its own inner vector and the outer
  // one never moves.
  std::vector<std::vector<std::string>> received(kThreads);
  {
    // The jthreads join at the end of this block, so the checks below read finished lists.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&answers, &received, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string token = answers.keep(label(t, i));
          received[t].push_back(answers.take(token).value_or("lost"));
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(received[t][i], label(t, i));
  }
  EXPECT_EQ(answers.size(), 0u);
}

}  // namespace
}  // namespace orvane
