#pragma once
// A core that a document makes ask for ever more memory.

namespace fake_core {

// Takes `mebibytes` of memory 64 MiB at a time, writing to every page, and says "core: holding N MiB" after each
// step, then "core: holding all N MiB asked for" and keeps it. A step refused ends the process as the Go runtime
// ends a core: "fatal error: runtime: out of memory" with a stack on standard error, exit code 2.
void take_memory(int mebibytes);

}  // namespace fake_core
