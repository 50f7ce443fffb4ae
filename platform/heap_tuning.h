#pragma once
// How the process's heap treats large blocks. Every large answer to the page is copied several times on the GUI
// thread on its way through the web channel. With the C library's defaults each copy gets fresh pages from the
// system and hands them back when freed, and on a virtual machine the page faults cost many times the copying
// itself (a library of 2,000 servers took 200-600 ms to emit instead of 5-50 ms). Kept in the heap, the pages are
// reused by the next answer.

#include <cstddef>

namespace platform {

// Serves blocks of up to 32 MiB from the heap and keeps up to 4 MiB of free space at the end of each of its heaps
// instead of returning it to the system at once, in this process only: the cores and the web engine's helpers start
// with the C library's defaults. Called first thing in main, before any thread starts.
void keep_large_blocks_in_heap();

// Asks the system to back the whole 2 MiB stretches of a block of 4 MiB or more with large pages, for a block that
// is about to be written through (a reply of a large library, a list of many profiles). Above the 32 MiB that the
// heap keeps, such blocks come fresh from the system each time, and one fault per 4 KiB page of them costs more
// than writing them (15-85 us each on a virtual machine); one fault per 2 MiB, and a page that the next block
// reuses whole, do not. Only advice: where the system offers no large pages to an ordinary process (Windows without the
// lock-pages privilege, Linux with transparent huge pages off), nothing changes.
void prefer_large_pages(void* block, std::size_t bytes);

// Hands the heap's free memory back to the system: the free space at the main heap's end, and the whole free pages
// inside every thread's heap (the free end of those is bounded by the threshold above, not by this). What was
// freed after a large answer or a burst of calls stays resident otherwise. The next large blocks fault their pages in
// again, so it is for a quiet moment only.
void return_free_memory();

}  // namespace platform
