#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kClosed = -1;

// A security descriptor whose protected access list grants the process's user full access and nobody anything.
class UserAloneSecurity {
 public:
  // `inherit`: what the entry passes on to files and folders made inside (ACE flags; 0 for a file).
  std::expected<void, std::error_code> build(DWORD inherit = 0) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::unexpected(last_error());
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    token_user_.resize(size);
    const BOOL read = size != 0 && GetTokenInformation(token, TokenUser, token_user_.data(), size, &size);
    const std::error_code read_error = read ? std::error_code() : last_error();
    CloseHandle(token);
    if (!read) return std::unexpected(read_error);
    PSID user = reinterpret_cast<TOKEN_USER*>(token_user_.data())->User.Sid;

    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return std::unexpected(last_error());
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return {};
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<unsigned char> token_user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path, FileAccess access) {
  // The per-user data folder's inherited access list already limits data files to their owner.
  UserAloneSecurity user_alone;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (access == FileAccess::OwnerAlone) {
    if (auto built = user_alone.build(); !built) return std::unexpected(built.error());
    security = user_alone.attributes();
  }
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return NewFile(reinterpret_cast<std::intptr_t>(handle));
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    static_cast<void>(close());
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

NewFile::~NewFile() { static_cast<void>(close()); }

std::expected<void, std::error_code> NewFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return std::unexpected(last_error());
    if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    bytes = bytes.subspan(written);
  }
  return {};
}

std::expected<void, std::error_code> NewFile::flush_to_disk() {
  if (!FlushFileBuffers(handle_of(handle_))) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> NewFile::close() {
  if (handle_ == kClosed) return {};
  if (!CloseHandle(handle_of(std::exchange(handle_, kClosed)))) return std::unexpected(last_error());
  return {};
}

std::expected<std::optional<ReadOnlyFile>, std::error_code> ReadOnlyFile::open(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
  }
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(handle));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
  if (handle_ != kClosed) CloseHandle(handle_of(std::exchange(handle_, kClosed)));
}

std::expected<std::string, std::error_code> ReadOnlyFile::read_rest() {
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle_of(handle_), buffer, sizeof buffer, &got, nullptr)) return std::unexpected(last_error());
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

namespace {

// Windows 10 1709 and later can replace a file that others hold open (as long as they allow deleting it, which
// every reader that tolerates a replacement does): the open handles keep the old file, new opens find the new one.
// MoveFileExW cannot: it refuses a target that is open at all.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

enum class PosixRename { Done, Unsupported, Failed };

PosixRename rename_with_posix_semantics(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::error_code& error) {
  const HANDLE source =
      CreateFileW(from.c_str(), DELETE | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) {
    error = last_error();
    return PosixRename::Failed;
  }
  const std::wstring target = std::filesystem::absolute(to, error).wstring();
  if (error) {
    CloseHandle(source);
    return PosixRename::Failed;
  }
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> storage(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes);
  PosixRename outcome = PosixRename::Done;
  if (!SetFileInformationByHandle(source, kFileRenameInfoEx, info, static_cast<DWORD>(storage.size()))) {
    const DWORD code = GetLastError();
    // Older systems, file systems other than NTFS, and Wine 8 do not know the call or the flag.
    const bool unsupported =
        code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
    outcome = unsupported ? PosixRename::Unsupported : PosixRename::Failed;
    error = std::error_code(static_cast<int>(code), std::system_category());
  } else if (!FlushFileBuffers(source)) {
    // What MOVEFILE_WRITE_THROUGH does for the other route: the rename is on the disk before this returns.
    error = last_error();
    outcome = PosixRename::Failed;
  }
  CloseHandle(source);
  return outcome;
}

}  // namespace

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  switch (rename_with_posix_semantics(from, to, error)) {
    case PosixRename::Done:
      return {};
    case PosixRename::Failed:
      return std::unexpected(error);
    case PosixRename::Unsupported:
      break;
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& path) {
  UserAloneSecurity user_alone;
  // Files made inside take the same access list, so the folder's content is the user's alone too.
  if (auto built = user_alone.build(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE); !built) {
    return std::unexpected(built.error());
  }
  if (!CreateDirectoryW(path.c_str(), user_alone.attributes())) return std::unexpected(last_error());
  return {};
}

}  // namespace platform
