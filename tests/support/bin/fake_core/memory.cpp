#include "memory.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "output.h"

namespace fake_core {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kStepMiB = 64;
constexpr std::size_t kPage = 4096;

[[noreturn]] void out_of_memory() {
  write_raw(true,
            "fatal error: runtime: out of memory\n\nruntime stack:\nruntime.throw({0xcca52a?, 0x0?})\n"
            "\truntime/panic.go:1047 +0x5d fp=0x7ffd3f0a8d40 sp=0x7ffd3f0a8d10 pc=0x43b2dd\n");
  std::_Exit(2);
}

}  // namespace

void take_memory(int mebibytes) {
  // Never freed: the memory is held for as long as the process runs.
  static std::vector<char*> held;
  int taken = 0;
  while (taken + kStepMiB <= mebibytes) {
    char* block = new (std::nothrow) char[kStepMiB * kMiB];
    if (block == nullptr) out_of_memory();
    for (std::size_t offset = 0; offset < kStepMiB * kMiB; offset += kPage)
      static_cast<volatile char*>(block)[offset] = 1;
    held.push_back(block);
    taken += kStepMiB;
    log_line(Level::Info, "core: holding " + std::to_string(taken) + " MiB");
  }
  log_line(Level::Info, "core: holding all " + std::to_string(taken) + " MiB asked for");
}

}  // namespace fake_core
