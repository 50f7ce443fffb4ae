/*
 * Answers the tests' questions about the system through Win32 calls. Process helpers open a handle
 * by id, use it and close it again, while OpenForReading keeps its file handle until it is
 * destroyed.
 */
#include "tests/platform/support/this_system.h"

#include <windows.h>

namespace platform_test {

std::filesystem::path program_directory() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and the full buffer size returned, so only a smaller length
    // is complete; otherwise the buffer doubles, from 260 to 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> wine_version() {
  using WineGetVersion = const char* (*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto get_version =
      ntdll ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
            : nullptr;
  // Wine's ntdll exports this function and the one of Windows does not, so a missing export means
  // a real system.
  if (!get_version) return std::nullopt;
  return std::string(get_version());
}

std::string error_number_name(int value) { return "Windows error " + std::to_string(value); }

bool process_alive(std::uint32_t pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  // A process handle is signalled once the process has ended; a wait of zero that times out
  // therefore means it still runs.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void end_process(std::uint32_t pid) {
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  CloseHandle(process);
}

// Must match the exit code that ChildProcess::kill gives; Windows has no signal to report.
platform::ExitStatus killed_status() { return {1, std::nullopt}; }

void set_environment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

OpenForReading::OpenForReading(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(CreateFileW(path.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

OpenForReading::~OpenForReading() {
  if (is_open()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// CreateFileW fails with INVALID_HANDLE_VALUE, not null, so a null test would take a failed open
// for an open file.
bool OpenForReading::is_open() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

std::string OpenForReading::read_rest() {
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  return content;
}

}  // namespace platform_test
