#include "platform/shell_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h, so it comes after it.
#include <shellapi.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::expected<void, ElevatedLaunchFailure> launch_elevated(const std::filesystem::path& executable,
                                                           const std::string& parameters) {
  const std::wstring file = executable.wstring();
  const std::wstring wide_parameters = to_wide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = wide_parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_CANCELLED)
    return std::unexpected(ElevatedLaunchFailure{ElevatedLaunchFailure::Kind::Refused, code});
  return std::unexpected(ElevatedLaunchFailure{ElevatedLaunchFailure::Kind::Failed, code});
}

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
