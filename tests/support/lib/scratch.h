#pragma once
// Per-test scratch: environment variables set for one test, the stand-in core installed under the cores' names,
// and process checks. Ports for programs that bind them later: reserved_port.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

// Sets (or, with nullopt, unsets) a variable and restores the former value when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The stand-in core executable, built into the support bin folder.
std::filesystem::path fake_core_binary();

// Installs the stand-in under `target` (for example <data>/bin/xray); the name it runs under picks its flavour.
void install_fake_core(const std::filesystem::path& target);

// True while a process with that id exists and is not a zombie.
bool process_alive(std::uint32_t pid);

}  // namespace orvane_test
