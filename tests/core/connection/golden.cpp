#include "tests/core/connection/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/lib/files.h"
#include "tests/support/lib/test_paths.h"

namespace orvane_test {
namespace {

// The first line where the two texts differ, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string left, right;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(a, left));
    const bool more_right = static_cast<bool>(std::getline(b, right));
    if (!more_left && !more_right) return "texts differ only in their final bytes";
    if (!more_left || !more_right || left != right) {
      return "line " + std::to_string(line) + ":\n  expected: " + (more_left ? left : "<end>") +
             "\n  actual:   " + (more_right ? right : "<end>");
    }
  }
}

}  // namespace

vpn_core::CoreSettings standard_core_settings() { return vpn_core::core_settings(vpn_core::default_settings(), {}); }

std::filesystem::path connection_test_file(const std::string& relative) {
  return test_data_dir() / "core" / "connection" / relative;
}

vpn_core::Json read_json_fixture(const std::string& relative) {
  auto parsed = vpn_core::parse_json(read_text(connection_test_file(relative)).value_or(""));
  if (!parsed) ADD_FAILURE() << relative << ": " << parsed.error().text();
  return parsed ? std::move(*parsed) : vpn_core::Json();
}

::testing::AssertionResult matches_golden(const vpn_core::Json& document, const std::string& name) {
  const auto path = connection_test_file("golden/" + name + ".json");
  const std::string actual = vpn_core::to_pretty_json(document);
  if (const char* update = std::getenv("ORVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    // A run that rewrites fixtures proves nothing about them, so it never passes.
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionFailure() << "rewrote " << path
                                         << " (ORVANE_UPDATE_GOLDEN=1): review the diff, then run without it";
  }
  if (!std::filesystem::exists(path)) return ::testing::AssertionFailure() << "no fixture " << path;
  const std::string expected = read_text(path).value_or("");
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " differs from its fixture, " << first_difference(expected, actual);
}

}  // namespace orvane_test
