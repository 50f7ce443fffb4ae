// A parent for the "no core outlives the program" test: starts two stand-in cores through the platform layer,
// prints their process ids, one a line, and sleeps until it is killed.
//   orphan_parent <xray executable> <sing-box executable> <document>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  std::vector<platform::ChildProcess> cores;
  for (int index = 1; index <= 2; ++index) {
    auto child = platform::ChildProcess::spawn({argv[index], {"run", "-c", argv[3]}, {}, {}});
    if (!child) return 1;
    std::printf("%u\n", child->pid());
    cores.push_back(std::move(*child));
  }
  std::fflush(stdout);
  for (int minute = 0; minute < 10; ++minute) std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}
