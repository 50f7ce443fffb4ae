/*
 * Creates a randomly named folder and removes it with its contents in the destructor, trying up to
 * 100 names before it throws.
 */
#include "tests/platform/support/scratch_dir.h"

#include <random>
#include <stdexcept>
#include <string>

namespace platform_test {

ScratchDir::ScratchDir() {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("orvane-platform-" + std::to_string(seed()));
    // False means the name already exists, so another is tried.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no free scratch folder name");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform_test
