#include "platform/heap_tuning.h"

#include <stdlib.h>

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
  // The same for the web engine's processes, which start later from this one's environment: the page's renderer
  // receives every one of those answers too (measured: the longest GUI-thread stall of a burst of 100 large answers
  // was about 2.5 times as long when only this process kept its blocks). A setting the user made is left alone.
  setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864", 0);
#endif
}

}  // namespace platform
