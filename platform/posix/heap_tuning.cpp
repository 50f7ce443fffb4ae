#include "platform/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void keep_large_blocks_in_heap() {
#if defined(__GLIBC__)
  // Fixed values also switch off glibc's own adjustment of both thresholds.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace platform
