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
  constexpr int kFreeKeptAtEnd = 64 * 1024 * 1024;
  // Fixed values also switch off glibc's own adjustment of both thresholds.
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kFreeKeptAtEnd);
  // Every thread allocates from the one main heap. A thread of its own heap (glibc gives each new thread one, up to
  // eight a CPU) keeps up to kFreeKeptAtEnd free at that heap's end too, and malloc_trim never shortens those: each
  // worker that had built one large answer or read one large import held its tens of MiB for the rest of the run.
  mallopt(M_ARENA_MAX, 1);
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
