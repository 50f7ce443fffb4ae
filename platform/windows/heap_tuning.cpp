#include "platform/heap_tuning.h"

namespace platform {

// The Windows heap is left as the system configures it; the page-fault cost was measured on Linux only.
void keep_large_blocks_in_heap() {}

// Large pages on Windows need the lock-pages privilege, which an ordinary user does not hold.
void prefer_large_pages(void*, std::size_t) {}

// The system heap decommits free pages by itself.
void return_free_memory() {}

}  // namespace platform
