// Windows child processes. Every core joins one process-wide job object with kill-on-close, so the system ends
// the cores whenever the program ends, however it ends; the job of a memory ceiling also limits the memory each
// of its processes commits. A child is created suspended and assigned to the job before its first instruction
// runs, so nothing it starts can escape the job either.

#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <map>
#include <mutex>
#include <span>

#include "platform/common/line_buffer.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

constexpr DWORD kWaitSliceMs = 20;

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// Quoting that CommandLineToArgvW and the C runtime read back into the same argument.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line.push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// Whether the block entry "NAME=value" sets the variable `name`. Windows compares variable names without regard
// to case ("Path" and "PATH" are one variable).
bool sets_variable(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                              TRUE) == CSTR_EQUAL;
}

// The program's environment with the request's variables set on top, as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring environment_block(const SpawnRequest& request) {
  std::vector<std::wstring> requested_names;
  for (const auto& [name, value] : request.environment) requested_names.push_back(to_wide(name));
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view view(entry);
      if (std::ranges::none_of(requested_names, [&](const std::wstring& name) { return sets_variable(view, name); })) {
        entries.emplace_back(view);
      }
    }
    FreeEnvironmentStringsW(strings);
  }
  for (std::size_t index = 0; index < requested_names.size(); ++index) {
    entries.push_back(requested_names[index] + L"=" + to_wide(request.environment[index].second));
  }
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The process-wide job objects, one for each memory ceiling (and one for children without): created on the first
// start that needs one and never closed by the program. Nothing when the system refused one.
HANDLE process_job(std::optional<std::uint64_t> memory_ceiling) {
  static std::mutex mutex;
  static std::map<std::optional<std::uint64_t>, HANDLE> jobs;
  std::lock_guard lock(mutex);
  if (auto found = jobs.find(memory_ceiling); found != jobs.end()) return found->second;
  HANDLE created = CreateJobObjectW(nullptr, nullptr);
  if (created != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (memory_ceiling) {
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = static_cast<SIZE_T>(*memory_ceiling);
    }
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(created);
      created = nullptr;
    }
  }
  jobs.emplace(memory_ceiling, created);
  return created;
}

// Guards the console calls of a soft stop, so that two stops never interleave their attach and detach.
std::mutex console_mutex;

BOOL WINAPI ignore_control_events(DWORD) { return TRUE; }

struct PipeEnds {
  Handle read;
  Handle write;
};

// Only the child's end is inheritable.
std::expected<PipeEnds, std::error_code> make_output_pipe() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &attributes, 0)) return std::unexpected(last_error());
  PipeEnds ends{Handle(read), Handle(write)};
  if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return std::unexpected(last_error());
  return ends;
}

// Reads what the pipe holds, or waits one slice when it holds nothing. Anonymous pipes have no waitable readiness;
// peeking keeps a stop request noticed while the pipe is quiet.
PipeRead read_available(HANDLE pipe, std::span<char> space, const std::stop_token& stop, std::error_code& error) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return PipeRead::end();
    error = last_error();
    return PipeRead::failed();
  }
  if (available == 0) {
    if (stop.stop_requested()) return PipeRead::end();
    Sleep(kWaitSliceMs);
    return PipeRead::nothing_yet();
  }
  DWORD got = 0;
  const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(space.size()));
  if (!ReadFile(pipe, space.data(), wanted, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return PipeRead::end();
    error = last_error();
    return PipeRead::failed();
  }
  return PipeRead::bytes(got);
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.code) return "exit code " + std::to_string(*status.code);
  if (status.signal) return "signal " + std::to_string(*status.signal);
  return "unknown exit status";
}

struct PipeReader::Impl {
  explicit Impl(HANDLE pipe) : handle(pipe) {}
  Handle handle;
  LineBuffer lines;
};

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

PipeReader::Outcome PipeReader::read_line(std::string& line, std::stop_token stop, std::error_code& error) {
  const HANDLE pipe = impl_->handle.get();
  return impl_->lines.read_line(line, [&](std::span<char> space) { return read_available(pipe, space, stop, error); });
}

struct ChildProcess::Impl {
  Handle process;
  Handle thread;
  DWORD pid = 0;
  std::optional<PipeReader> out;
  std::optional<PipeReader> err;
  std::optional<ContainmentFailure> containment;
  bool kill_on_drop = true;
};

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const SpawnRequest& request) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (null_input.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  auto out = make_output_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_output_pipe();
  if (!err) return std::unexpected(err.error());

  // Only the three standard handles are inherited, whatever else the program holds open as inheritable.
  std::array<HANDLE, 3> inherited = {null_input.get(), out->write.get(), err->write.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return std::unexpected(last_error());
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } list_guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 sizeof(HANDLE) * inherited.size(), nullptr, nullptr)) {
    return std::unexpected(last_error());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out->write.get();
  startup.StartupInfo.hStdError = err->write.get();
  startup.lpAttributeList = attributes;

  std::wstring executable = request.executable.wstring();
  std::wstring command_line;
  append_quoted(command_line, executable);
  for (const auto& argument : request.arguments) append_quoted(command_line, to_wide(argument));
  std::wstring environment = environment_block(request);
  std::wstring directory = request.working_directory.wstring();

  PROCESS_INFORMATION created{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                CREATE_UNICODE_ENVIRONMENT;
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &created)) {
    return std::unexpected(last_error());
  }
  auto impl = std::make_unique<Impl>();
  impl->process = Handle(created.hProcess);
  impl->thread = Handle(created.hThread);
  impl->pid = created.dwProcessId;

  HANDLE job = process_job(request.memory_ceiling);
  if (job == nullptr) {
    impl->containment = ContainmentFailure::JobObjectAbsent;
  } else if (!AssignProcessToJobObject(job, impl->process.get())) {
    impl->containment = ContainmentFailure::AssignmentRefused;
  }
  if (ResumeThread(impl->thread.get()) == static_cast<DWORD>(-1)) {
    std::error_code error = last_error();
    TerminateProcess(impl->process.get(), 1);
    return std::unexpected(error);
  }
  out->write.reset();
  err->write.reset();
  impl->out.emplace(std::make_unique<PipeReader::Impl>(out->read.release()));
  impl->err.emplace(std::make_unique<PipeReader::Impl>(err->read.release()));
  return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (impl_ && impl_->kill_on_drop && WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(impl_->process.get(), 1);
  }
}

std::uint32_t ChildProcess::pid() const { return GetProcessId(impl_->process.get()); }
std::optional<ContainmentFailure> ChildProcess::containment_failure() const { return impl_->containment; }

std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(impl_->out, std::nullopt); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(impl_->err, std::nullopt); }

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  DWORD wait_ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
  switch (WaitForSingleObject(impl_->process.get(), wait_ms)) {
    case WAIT_OBJECT_0: {
      DWORD code = 0;
      if (!GetExitCodeProcess(impl_->process.get(), &code)) return std::unexpected(last_error());
      return ExitStatus{static_cast<int>(code), std::nullopt};
    }
    case WAIT_TIMEOUT:
      return std::nullopt;
    default:
      return std::unexpected(last_error());
  }
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  return wait_for(std::chrono::milliseconds(0));
}

std::expected<void, std::error_code> ChildProcess::soft_stop() {
  DWORD pid = GetProcessId(impl_->process.get());
  bool attached = false;
  bool sent = false;
  {
    std::lock_guard lock(console_mutex);
    bool had_console = FreeConsole() != 0;
    SetConsoleCtrlHandler(ignore_control_events, TRUE);
    attached = AttachConsole(pid) != 0;
    if (attached) {
      sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid) != 0;
      FreeConsole();
    }
    SetConsoleCtrlHandler(ignore_control_events, FALSE);
    if (had_console) AttachConsole(ATTACH_PARENT_PROCESS);
  }
  if (!attached || !sent) return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
  return {};
}

std::expected<void, std::error_code> ChildProcess::kill() {
  if (TerminateProcess(impl_->process.get(), 1)) return {};
  std::error_code error = last_error();
  // A process that has already ended refuses termination with "access denied".
  if (error.value() == ERROR_ACCESS_DENIED && WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0) {
    return {};
  }
  return std::unexpected(error);
}

void ChildProcess::set_kill_on_drop(bool enabled) { impl_->kill_on_drop = enabled; }

}  // namespace platform
