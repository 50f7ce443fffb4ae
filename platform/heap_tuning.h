#pragma once
// How the process's heap treats large blocks. Every large answer to the page is copied several times on the GUI
// thread on its way through the web channel. With the C library's defaults each copy gets fresh pages from the
// system and hands them back when freed, and on a virtual machine the page faults cost many times the copying
// itself (a library of 2,000 servers took 200-600 ms to emit instead of 5-50 ms). Kept in the heap, the pages are
// reused by the next answer.

namespace platform {

// Serves blocks of up to 32 MiB from the heap and keeps up to 64 MiB of free space at its end instead of returning
// it to the system at once, in this process only: the cores and the web engine's helpers start with the C
// library's defaults. Called first thing in main, before any thread starts.
void keep_large_blocks_in_heap();

}  // namespace platform
