#include "platform/heap_tuning.h"

namespace platform {

// The Windows heap is left as the system configures it; the page-fault cost was measured on Linux only.
void keep_large_blocks_in_heap() {}

}  // namespace platform
