#include "platform/file.h"

#include <windows.h>

#include <algorithm>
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
  std::expected<void, std::error_code> build() {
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
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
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

std::expected<void, std::error_code> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace platform
