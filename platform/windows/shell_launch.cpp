#include "platform/shell_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h, so it comes after it.
#include <shellapi.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::expected<void, std::error_code> open_folder(const std::filesystem::path& folder) {
  std::wstring command = L"explorer.exe \"" + folder.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace platform
