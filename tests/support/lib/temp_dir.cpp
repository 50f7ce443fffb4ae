#include "tests/support/lib/temp_dir.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/random.h"

namespace orvane_test {

TempDir::TempDir() {
  // A new folder of a random name in the system's temporary folder (/tmp; on Windows the one in the user's
  // profile), as mkdtemp makes it.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<std::byte, 6> random{};
    platform::fill_random(random);
    std::string name = "orvane-test-";
    for (const std::byte b : random) name += fmt::format("{:02x}", static_cast<unsigned>(b));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      std::filesystem::permissions(base / name, std::filesystem::perms::owner_all, error);
      path_ = base / name;
      return;
    }
    if (error) throw std::system_error(error, "create_directory " + (base / name).string());
  }
  throw std::runtime_error("no free name for a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace orvane_test
