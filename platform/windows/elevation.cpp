#include "platform/elevation.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace platform {

std::expected<void, LaunchRefusal> launch_elevated(const ElevatedLaunch& launch) {
  const std::wstring file = launch.executable.wstring();
  const std::wstring parameters = to_wide(launch.parameters);
  const std::wstring directory = launch.working_directory.wstring();

  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_NOCLOSEPROCESS;
  request.hwnd = nullptr;
  request.lpVerb = L"runas";
  request.lpFile = file.c_str();
  request.lpParameters = parameters.c_str();
  request.lpDirectory = directory.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) {
    const DWORD code = GetLastError();
    return std::unexpected(LaunchRefusal{code == ERROR_CANCELLED, static_cast<std::uint32_t>(code)});
  }
  if (request.hProcess) CloseHandle(request.hProcess);
  return {};
}

ProcessWait wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return ProcessWait::NotWaited;
  const DWORD result = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  CloseHandle(process);
  return result == WAIT_OBJECT_0 ? ProcessWait::Ended : ProcessWait::TimedOut;
}

}  // namespace platform
