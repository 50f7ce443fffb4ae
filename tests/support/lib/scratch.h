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

// True while a process with that id exists and is not a zombie. Only for a process not yet reaped: once it has
// been, its id may already belong to another one; use ProcessIdentity then.
bool process_alive(std::uint32_t pid);

// One process as it was seen while it ran: its id and its start time (clock ticks after boot, as /proc gives them).
// A process given the same id later starts later, so a check of this identity is never fooled by id reuse.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t start_ticks = 0;
};

// The identity of a running process; nullopt when no such process is there (or it is a zombie).
std::optional<ProcessIdentity> identify_process(std::uint32_t pid);

// True while that very process exists and is not a zombie.
bool process_alive(const ProcessIdentity& process);

// A shell line that writes "<pid> <start ticks>" of the shell running it to `file`, for identify_in_file.
std::string write_own_identity_command(const std::filesystem::path& file);

// The identity written by write_own_identity_command; nullopt while the file is not complete.
std::optional<ProcessIdentity> identify_in_file(const std::filesystem::path& file);

}  // namespace orvane_test
