/*
 * Feeds LineBuffer from a scripted pipe and compares each outcome and line with a table. The
 * script decides where reads break, when the pipe is quiet, and how the stream ends, so these
 * cases need no real process or timing. Lines keep their line endings, and a line longer than
 * kMaxLine is handed out in pieces.
 */
#include "platform/common/line_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using platform::LineBuffer;
using platform::PipeRead;
using Outcome = platform::PipeReader::Outcome;
constexpr std::size_t kMaxLine = platform::PipeReader::kMaxLine;

// What a pipe brings, one step per read: bytes (handed out in pieces no larger than the space offered) or another
// answer. Once the steps run out the stream has ended.
using Step = std::variant<std::string, PipeRead>;

class ScriptedPipe {
 public:
  explicit ScriptedPipe(const std::vector<Step>& steps) : steps_(steps.begin(), steps.end()) {}

  PipeRead operator()(std::span<char> space) {
    ++reads;
    // A read of zero bytes stands for the end of the stream, so a step must not be an empty
    // string: it would look like the end too early.
    if (steps_.empty()) return PipeRead::bytes(0);
    if (const auto* answer = std::get_if<PipeRead>(&steps_.front())) {
      const PipeRead read = *answer;
      steps_.pop_front();
      return read;
    }
    std::string& bytes = std::get<std::string>(steps_.front());
    // A step larger than the space stays at the front with its rest: 10 bytes offered 4 at a time
    // come as 4, 4 and 2.
    const std::size_t size = std::min(bytes.size(), space.size());
    bytes.copy(space.data(), size);
    bytes.erase(0, size);
    if (bytes.empty()) steps_.pop_front();
    return PipeRead::bytes(size);
  }

  // Counts each call, including those made after the steps have run out.
  int reads = 0;

 private:
  std::deque<Step> steps_;
};

struct LineCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::pair<Outcome, std::string>> expected;
};

TEST(LineBufferTest, HandsOutLinesAsTheyArrive) {
  // Five letters over the limit: the first piece holds kMaxLine letters, the second the remaining
  // five and the line feed.
  const std::string long_line(kMaxLine + 5, 'a');
  const std::vector<LineCase> cases = {
      {"lines cross reads",
       {"on", "e\r\n\ntw", "o\nthree"},
       {{Outcome::Line, "one\r\n"},
        {Outcome::Line, "\n"},
        {Outcome::Line, "two\n"},
        {Outcome::Line, "three"},
        {Outcome::End, ""}}},
      {"a quiet pipe is asked again",
       {"par", PipeRead::nothing_yet(), PipeRead::nothing_yet(), "tial\n"},
       {{Outcome::Line, "partial\n"}, {Outcome::End, ""}}},
      {"an empty stream", {}, {{Outcome::End, ""}}},
      {"the end keeps what is buffered",
       {"a\nb", PipeRead::end()},
       {{Outcome::Line, "a\n"}, {Outcome::Line, "b"}, {Outcome::End, ""}}},
      {"a failed read", {"x\n", PipeRead::failed()}, {{Outcome::Line, "x\n"}, {Outcome::Error, ""}}},
      // A short line first, so that the long one does not start at the beginning of a read.
      {"a long line comes in pieces",
       {"x\n" + long_line + "\n"},
       {{Outcome::Line, "x\n"},
        {Outcome::Line, std::string(kMaxLine, 'a')},
        {Outcome::Line, "aaaaa\n"},
        {Outcome::End, ""}}},
      {"a line feed right after a full piece",
       {"x\n" + std::string(kMaxLine, 'b') + "\nc"},
       {{Outcome::Line, "x\n"},
        {Outcome::Line, std::string(kMaxLine, 'b')},
        {Outcome::Line, "\n"},
        {Outcome::Line, "c"},
        {Outcome::End, ""}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedPipe pipe(test.steps);
    LineBuffer buffer;
    // Old text in the line shows that read_line replaces it instead of appending, and clears it at
    // the end or on an error.
    std::string line = "left over";
    for (const auto& [outcome, text] : test.expected) {
      EXPECT_EQ(buffer.read_line(line, pipe), outcome);
      EXPECT_EQ(line, text);
    }
  }
}

TEST(LineBufferTest, TheEndIsFinalAndThePipeIsNotReadAgain) {
  ScriptedPipe pipe({"last"});
  LineBuffer buffer;
  std::string line;
  // "last" has no line feed, so it is handed out only once a further read has reported the end.
  EXPECT_EQ(buffer.read_line(line, pipe), Outcome::Line);
  EXPECT_EQ(buffer.read_line(line, pipe), Outcome::End);
  // Taken after the first End, so the comparison below catches even one further read.
  const int reads = pipe.reads;
  EXPECT_EQ(buffer.read_line(line, pipe), Outcome::End);
  EXPECT_EQ(pipe.reads, reads);
}

}  // namespace
