/*
 * Brings the Task Scheduler task in line with a request by running reg and schtasks through the
 * given runner. apply_autostart clears the Run value, asks whether the task exists, and then
 * deletes, keeps or creates it. Creation fills in the XML, writes it as UTF-16 to a temporary file
 * and has schtasks read that file before its owner object removes it. The runner tells only
 * success or failure, so the error texts can merely suggest a cause.
 */
#include "desktop/autostart/task_scheduler.h"

#include <array>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

#include "core/base/hex.h"
#include "core/base/text.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "desktop/autostart/task_user.h"
#include "desktop/autostart/task_xml.h"
#include "desktop/identity.h"
#include "platform/random.h"

namespace orvane {
namespace {

using vpn_core::CoreError;
using vpn_core::Result;
namespace errors = vpn_core::errors;

// Names both the task and the Run value. After a change of this name, the calls below would no
// longer find entries made under the former one.
const std::string kTaskName(product_name);
constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kWriteContext = "запись описания задания автозапуска";

CoreError write_failure(vpn_core::IoError source) {
  return vpn_core::io_error(std::string(kWriteContext), std::move(source));
}

// The task definition on disk while schtasks reads it; removed when the object goes.
class TaskDefinitionFile {
 public:
  static Result<TaskDefinitionFile> write(std::string_view bytes) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(write_failure(vpn_core::IoError::from_error_code(error)));
    // Another local user can neither guess the name nor open the file, so nobody can put a definition of their
    // own in its place for an elevated schtasks to register.
    std::array<std::byte, 16> random{};
    platform::fill_random(random);
    std::string name = "orvane-autostart-";
    for (const std::byte b : random) vpn_core::append_hex_byte(name, static_cast<std::uint8_t>(b));
    name += ".xml";
    // Built before the write, so its destructor also clears the name when the write fails;
    // removing a file that is not there is no error.
    TaskDefinitionFile file(folder / name);
    if (auto written = vpn_core::write_file_atomic(file.path_, bytes, platform::FileAccess::OwnerAlone); !written) {
      // An Io error is reduced to its source so that it carries the context of this step; any
      // other kind survives as its message text.
      const auto* io = written.error().get_if<errors::Io>();
      return std::unexpected(write_failure(io ? io->source : vpn_core::IoError::custom(written.error().message())));
    }
    return file;
  }

  // Hands over the duty to remove the file. The exchange empties the other path for certain, which
  // a plain move does not promise, so the other destructor leaves the file alone.
  TaskDefinitionFile(TaskDefinitionFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TaskDefinitionFile& operator=(TaskDefinitionFile&&) = delete;
  ~TaskDefinitionFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TaskDefinitionFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

std::string path_text(const std::filesystem::path& path) {
  return vpn_core::to_valid_utf8(vpn_core::display_path(path));
}

Result<void> create_task(const AutostartRequest& request, TaskRunLevel run_level, const CommandRunner& run_command) {
  auto user = task_user_from_environment();
  if (!user) return std::unexpected(std::move(user).error());
  const std::string xml = task_xml({.user = *user,
                                    .command = path_text(request.executable),
                                    .working_directory = path_text(request.executable.parent_path()),
                                    .run_level = run_level});
  // Stays in a local until the function returns, so the file outlasts the schtasks run and goes on
  // success and failure alike.
  auto file = TaskDefinitionFile::write(utf16le_with_bom(xml));
  if (!file) return std::unexpected(std::move(file).error());
  // /F replaces a task of the same name without asking, so a new path or run level takes effect.
  if (!run_command("schtasks", {"/Create", "/TN", kTaskName, "/XML", path_text(file->path()), "/F"})) {
    return std::unexpected(
        errors::Platform{"Планировщик Windows не создал задание автозапуска — возможно, нужны права администратора"});
  }
  return {};
}

}  // namespace

Result<void> apply_autostart(const AutostartRequest& request, const CommandRunner& run_command) {
  // Whether the value was there or not, and whatever happens next, it is gone.
  run_command("reg", {"delete", std::string(kRunKey), "/v", kTaskName, "/f"});
  // Exit code 0 means that the task exists; any other outcome counts as absent.
  const bool task_exists = run_command("schtasks", {"/Query", "/TN", kTaskName});

  if (!request.autostart) {
    if (task_exists && !run_command("schtasks", {"/Delete", "/TN", kTaskName, "/F"})) {
      return std::unexpected(errors::Platform{
          "не удалось удалить задание автозапуска из Планировщика Windows — возможно, нужны права администратора"});
    }
    return {};
  }
  if (request.run_as_admin && !request.elevated) {
    // With run_as_admin set and elevated false, an existing task gives success without a change,
    // while a missing one gives the error below.
    if (task_exists) return {};
    return std::unexpected(errors::Platform{
        "автозапуск с правами администратора может включить только Orvane, запущенный от имени администратора"});
  }
  // run_as_admin gets this far only together with elevated, so the highest level is not requested
  // without the rights.
  const TaskRunLevel run_level = request.run_as_admin ? TaskRunLevel::HighestAvailable : TaskRunLevel::LeastPrivilege;
  return create_task(request, run_level, run_command);
}

}  // namespace orvane
