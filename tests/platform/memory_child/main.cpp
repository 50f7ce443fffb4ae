// The child program of the memory ceiling tests: it takes memory in steps and writes to every page of it, so the
// memory is really used, not only reserved.
//   platform_memory_child <step MiB> <total MiB>   "took <n>" after each step (n MiB in all), then "done" and
//                                                  exit code 0; "refused after <n>" and exit code 3 as soon as a
//                                                  step is refused
// It uses nothing but the standard library and is built without sanitizers, whose shadow memory would not fit
// under a ceiling.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPage = 4096;

void say(const char* format, std::size_t mebibytes) {
  std::printf(format, mebibytes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::size_t step = std::strtoull(argv[1], nullptr, 10);
  const std::size_t total = std::strtoull(argv[2], nullptr, 10);
  if (step == 0) return 64;
  std::vector<std::unique_ptr<char[]>> taken;
  std::size_t held = 0;
  while (held + step <= total) {
    char* block = new (std::nothrow) char[step * kMiB];
    if (block == nullptr) {
      say("refused after %zu\n", held);
      return 3;
    }
    taken.emplace_back(block);
    for (std::size_t offset = 0; offset < step * kMiB; offset += kPage) {
      static_cast<volatile char*>(block)[offset] = 1;
    }
    held += step;
    say("took %zu\n", held);
  }
  std::puts("done");
  return 0;
}
