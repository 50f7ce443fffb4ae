#include "platform/heap_tuning.h"

// Any C library header defines __GLIBC__ (through <features.h>); without one first, the test below is always false
// and the setting silently does nothing.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void keep_large_blocks_in_heap() {
#if defined(__GLIBC__)
  constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
  // Every heap (the main one and each thread's own, which glibc gives threads up to eight a CPU) shortens its free
  // end from free() once it reaches this; malloc_trim never shortens a thread's own heap, so this bounds what a
  // worker that read one large import keeps, and what the heaps hold right after a burst of large answers (a
  // library of 2,000 servers answered no slower with 4 MiB than with 16, and the burst left 100 MiB less behind).
  constexpr int kFreeKeptAtEnd = 4 * 1024 * 1024;
  // Fixed values also switch off glibc's own adjustment of both thresholds. The threads keep their own heaps: with
  // one heap for all, a thread preempted while it held the heap's lock blocked the GUI thread and the web engine's.
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kFreeKeptAtEnd);
#endif
}

void prefer_large_pages(void* block, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  if (!block || bytes < 2 * kLargePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kLargePage - 1);
  // Advice on memory the heap owns changes only the size of the pages behind it; a refusal changes nothing.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned bounds are worked out as integers.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform
