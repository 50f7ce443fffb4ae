#pragma once
// A running core (Xray or sing-box): the child process started hidden with its output piped, two reader threads
// that turn its lines into the user-visible log and keep the 40 most recent ones, the wait until a fresh core is
// ready, and the explanation of a core's death.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/base/clock.h"
#include "core/base/core_error.h"
#include "core/connection/core_output.h"
#include "core/connection/user_log.h"
#include "platform/process.h"

namespace vpn_core {

inline constexpr auto kCorePortLimit = std::chrono::seconds(8);
// The most memory a core may take (platform::SpawnRequest::memory_ceiling). A document can make a core expand a
// few kilobytes into gigabytes; beyond this the core is refused memory and ends, which is reported as any other
// crash, instead of taking the machine's memory. A rich document with full geo lists needs well under it.
inline constexpr std::uint64_t kCoreMemoryCeiling = std::uint64_t{1} << 30;

class CoreProcess {
 public:
  CoreProcess(platform::ChildProcess child, std::string name, std::shared_ptr<CoreOutputTail> tail,
              std::vector<std::jthread> readers);
  CoreProcess(CoreProcess&&) noexcept = default;
  CoreProcess& operator=(CoreProcess&&) noexcept = default;
  // Kills a still-running core (unless a forced stop already switched that off), then lets the readers hand out
  // what the pipes still hold and end.
  ~CoreProcess() = default;

  const std::string& name() const { return name_; }
  platform::ChildProcess& child() { return child_; }
  const CoreOutputTail& tail() const { return *tail_; }
  // Until the readers have handed out the last line of both pipes (they end with the core), or the limit has
  // passed; whether they have.
  bool wait_for_output_end(std::chrono::milliseconds limit) const;

 private:
  // Declared first so that they go last: the child is killed before the readers are asked to finish.
  std::vector<std::jthread> readers_;
  std::shared_ptr<CoreOutputTail> tail_;
  std::string name_;
  platform::ChildProcess child_;
};

// How a freshly started core is seen to be ready: its port accepts a connection (within 8 s), or it is still
// running after a delay.
struct ReadyPort {
  std::uint16_t port;
};
struct ReadyDelay {
  std::chrono::milliseconds delay;
};
using ReadyCheck = std::variant<ReadyPort, ReadyDelay>;

// Starts exe with the three arguments in the working directory, under kCoreMemoryCeiling. The log channel handle
// is copied into the reader threads.
Result<CoreProcess> spawn_core(const std::string& name, const std::filesystem::path& exe,
                               const std::array<std::string, 3>& args, const std::filesystem::path& working_directory,
                               const LogChannel& log);

// Without waiting: the exit status once the core has ended.
Result<std::optional<platform::ExitStatus>> poll_core_exit(CoreProcess& core);

Result<void> wait_for_core_port(CoreProcess& core, const ReadyCheck& check, Clock& clock = steady_clock());

// "код выхода 1: порт уже занят другой программой (…)" and the like.
std::string diagnose_core_failure(CoreProcess& core);

}  // namespace vpn_core
