#include "core/storage/atomic_write.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/storage/read_file.h"
#include "platform/random.h"

namespace vpn_core {
namespace {

CoreError failure(std::string_view step, const std::filesystem::path& path, const std::error_code& code) {
  return io_error(fmt::format("{} {}", step, display_path(path)), IoError::from_error_code(code));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  // Straight from the system source rather than the UUID pool, which a forked child would share with its parent.
  std::array<std::byte, 16> random{};
  platform::fill_random(random);
  std::string digits;
  for (const std::byte b : random) digits += fmt::format("{:02x}", static_cast<unsigned>(b));
  const std::string name = to_valid_utf8(display_path(path.filename()));
  const std::string temporary = fmt::format(".{}.{}.tmp", name, digits);
  return path.parent_path() / std::u8string(temporary.begin(), temporary.end());
}

bool is_temporary_file_name(std::string_view name) {
  constexpr std::size_t kDigits = 32;
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < 2 + kDigits + kSuffix.size() || !name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  const std::string_view digits = name.substr(name.size() - kSuffix.size() - kDigits, kDigits);
  const bool hexadecimal =
      std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return hexadecimal && name[name.size() - kSuffix.size() - kDigits - 1] == '.';
}

std::size_t remove_leftover_temporary_files(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::u8string name = it->path().filename().u8string();
    if (!is_temporary_file_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) continue;
    std::error_code ignored;
    if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
    if (std::filesystem::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& path, platform::FileAccess access) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return std::unexpected(failure("создание каталога", folder, code));
  }
  std::filesystem::path temporary = temporary_path_for(path);
  auto file = platform::NewFile::create(temporary, access);
  if (!file) return std::unexpected(failure("создание", temporary, file.error()));
  return AtomicFileWriter(path, std::move(temporary), std::move(*file));
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary,
                                   platform::NewFile file)
    : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), file_(std::move(other.file_)) {
  other.file_.reset();
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

void AtomicFileWriter::abandon() {
  if (!file_) return;
  static_cast<void>(file_->close());
  file_.reset();
  remove_quietly(temporary_);
}

Result<void> AtomicFileWriter::write(std::string_view bytes) {
  if (!file_)
    return std::unexpected(failure("запись", temporary_, std::make_error_code(std::errc::bad_file_descriptor)));
  if (auto written = file_->write_all(std::as_bytes(std::span(bytes.data(), bytes.size()))); !written) {
    abandon();
    return std::unexpected(failure("запись", temporary_, written.error()));
  }
  return {};
}

Result<void> AtomicFileWriter::commit() {
  if (!file_)
    return std::unexpected(failure("запись", temporary_, std::make_error_code(std::errc::bad_file_descriptor)));
  auto written = file_->flush_to_disk();
  if (written) written = file_->close();
  if (!written) {
    abandon();
    return std::unexpected(failure("запись", temporary_, written.error()));
  }
  file_.reset();
  if (auto replaced = platform::replace_file(temporary_, target_); !replaced) {
    remove_quietly(temporary_);
    return std::unexpected(failure("замена", target_, replaced.error()));
  }
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, platform::FileAccess access) {
  TRY_ASSIGN(auto writer, AtomicFileWriter::create(path, access));
  if (auto written = writer.write(bytes); !written) return written;
  return writer.commit();
}

}  // namespace vpn_core
