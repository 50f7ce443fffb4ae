#pragma once
// The read buffer behind PipeReader on both platforms: bytes read from a child's pipe wait here and are handed out
// line by line, so that the implementations differ only in how they wait for the next bytes and read them.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>

#include "platform/process.h"

namespace platform {

// What one attempt to read more of a pipe brought.
struct PipeRead {
  enum class Kind { Bytes, NothingYet, End, Failed };

  // `size` bytes were read into the space offered; none means the stream has ended.
  static PipeRead bytes(std::size_t size) { return {Kind::Bytes, size}; }
  // Nothing is readable yet (or the wait was interrupted): ask again.
  static PipeRead nothing_yet() { return {Kind::NothingYet, 0}; }
  static PipeRead end() { return {Kind::End, 0}; }
  // The reader has stored the system error where its caller expects it.
  static PipeRead failed() { return {Kind::Failed, 0}; }

  Kind kind;
  std::size_t size;
};

class LineBuffer {
 public:
  // PipeReader::read_line on top of `read_more(space)`, which is called whenever the buffer is empty and reads into
  // `space` or tells why it did not.
  template <std::invocable<std::span<char>> ReadMore>
  PipeReader::Outcome read_line(std::string& line, ReadMore&& read_more) {
    line.clear();
    while (true) {
      if (start_ < end_ && take_buffered(line)) return PipeReader::Outcome::Line;
      if (at_end_) return line.empty() ? PipeReader::Outcome::End : PipeReader::Outcome::Line;
      const PipeRead read = read_more(std::span<char>(bytes_));
      switch (read.kind) {
        case PipeRead::Kind::Bytes:
          start_ = 0;
          end_ = read.size;
          if (read.size == 0) at_end_ = true;
          break;
        case PipeRead::Kind::NothingYet:
          break;
        case PipeRead::Kind::End:
          at_end_ = true;
          break;
        case PipeRead::Kind::Failed:
          return PipeReader::Outcome::Error;
      }
    }
  }

 private:
  // Moves buffered bytes to `line` up to and including the next line feed, or until the line is kMaxLine long.
  // True when the line is complete; false when the buffer ran empty first.
  bool take_buffered(std::string& line) {
    const char* begin = bytes_.data() + start_;
    const std::size_t available = end_ - start_;
    const void* feed = std::memchr(begin, '\n', available);
    std::size_t take = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1 : available;
    take = std::min(take, PipeReader::kMaxLine - line.size());
    line.append(begin, take);
    start_ += take;
    return (feed && line.back() == '\n') || line.size() >= PipeReader::kMaxLine;
  }

  std::array<char, 8192> bytes_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

}  // namespace platform
