#include "platform/heap_tuning.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform_test {
namespace {

// With the C library's defaults a block of a few MiB is mapped on its own and unmapped again when freed, so every
// such block is fresh memory; after the setting it comes from the heap and stays there. (This process's heap only:
// ctest runs each test in a process of its own.)
TEST(HeapTuningTest, LargeBlocksComeFromTheHeap) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the C library's own heap is not in use here";
#else
  // Larger than anything this process has freed so far, which the C library's own moving threshold follows, and
  // less than the free space the setting keeps at a heap's end.
  constexpr std::size_t size = 3 * 1024 * 1024;
  platform::keep_large_blocks_in_heap();
  const std::size_t mapped_before = mallinfo2().hblks;
  void* block = std::malloc(size);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);
  std::free(block);
  // Freed at the heap's end, it stays there for the next block.
  EXPECT_GE(mallinfo2().fordblks, size);
#endif
}

// Kibibytes of this process's resident anonymous memory, from /proc/self/status.
[[maybe_unused]] std::size_t resident_anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) return std::stoul(line.substr(line.find_first_of("0123456789")));
  }
  return 0;
}

// What a worker thread built and freed (a large answer's text grown piece by piece, many small records) goes back:
// glibc never shortens the free end of a thread's own heap on malloc_trim, so it is the heap's own threshold that
// must; with 64 MiB kept free at each heap's end every such thread would keep its peak for good.
TEST(HeapTuningTest, WhatAnotherThreadFreedIsReturned) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the C library's own heap is not in use here";
#else
  platform::keep_large_blocks_in_heap();
  const std::size_t before = resident_anonymous_kib();
  std::thread([before] {
    std::string text;
    for (int i = 0; i < 24 * 1024 * 1024; ++i) text.push_back('a');
    std::vector<std::string> records;
    for (int i = 0; i < 50'000; ++i) records.emplace_back(300, 'b');
    ASSERT_GT(resident_anonymous_kib(), before + 30 * 1024);
  }).join();
  platform::return_free_memory();
  EXPECT_LT(resident_anonymous_kib(), before + 4 * 1024);
#endif
}

// Kibibytes of transparent huge pages behind the mapping that holds `address`, from /proc/self/smaps.
std::size_t huge_kib_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("AnonHugePages:")) {
      return std::stoul(line.substr(line.find_first_of("0123456789")));
    }
  }
  return 0;
}

bool huge_pages_on_request() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(setting, text);
  return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
}

// A block written after the advice has its whole 2 MiB stretches on huge pages (where the kernel offers them on
// request); small, empty and unaligned blocks are left alone without harm.
TEST(HeapTuningTest, AdvisedBlockIsBackedByHugePages) {
  platform::prefer_large_pages(nullptr, 64u << 20);
  char small[64];
  platform::prefer_large_pages(small, sizeof small);

  constexpr std::size_t size = 16u << 20;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* block = static_cast<char*>(mapped) + 4096 + 16;  // not aligned, as a heap block is not
  const std::size_t bytes = size - 8192;
  platform::prefer_large_pages(block, bytes);
  std::memset(block, 7, bytes);
  EXPECT_EQ(block[0], 7);
  EXPECT_EQ(block[bytes - 1], 7);
  if (!huge_pages_on_request()) {
    munmap(mapped, size);
    GTEST_SKIP() << "transparent huge pages are off on this machine";
  }
  const char* middle = block + bytes / 2;
  const std::size_t huge = huge_kib_at(middle);
  munmap(mapped, size);
  // Six whole 2 MiB stretches lie inside; the kernel may fall back to small pages for some under memory pressure.
  EXPECT_GE(huge, 2048u);
}

}  // namespace
}  // namespace platform_test
