#include "platform/heap_tuning.h"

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
#endif
}

}  // namespace platform
