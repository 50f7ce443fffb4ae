#pragma once
// The C++ heap of the benchmark program, counted exactly: this program replaces operator new and delete, and while a
// count runs every block's usable size is added and taken away again, so that the peak above what was held before
// is known. Only one count runs at a time.

#include <cstdint>

namespace orvane_bench {

class HeapCount {
 public:
  HeapCount();
  ~HeapCount();
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;

  // The most the heap held above its start, in bytes, so far.
  std::int64_t peak() const;
};

}  // namespace orvane_bench
