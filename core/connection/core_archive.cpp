#include "core/connection/core_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/result.h"
#include "core/base/text.h"
#include "core/storage/atomic_write.h"

namespace vpn_core {
namespace {

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

CoreError damaged(std::string detail) { return errors::Download{"архив повреждён: " + std::move(detail)}; }

std::string reader_message(archive* reader) {
  const char* text = archive_error_string(reader);
  return to_valid_utf8(text != nullptr ? text : "неизвестная ошибка");
}

// A reader over the bytes in memory; nothing is copied. The zip reader seeks to the central directory, which is
// where the Unix modes of the entries are kept.
Result<ArchivePtr> open_archive(std::string_view bytes, platform::CoreArchiveFormat format) {
  ArchivePtr reader(archive_read_new());
  if (!reader) return std::unexpected(damaged("нет памяти для чтения архива"));
  if (format == platform::CoreArchiveFormat::Zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
  }
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(damaged(reader_message(reader.get())));
  }
  return reader;
}

// The next entry, nothing at the end of the archive.
Result<archive_entry*> next_entry(archive* reader) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  // A warning (for example a name in an unexpected character set) leaves the entry usable.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return std::unexpected(damaged(reader_message(reader)));
  return entry;
}

std::string_view base_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The base name of an entry that may be taken: a regular file, not a folder, link or device.
std::optional<std::string> takeable_base_name(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) return std::nullopt;
  const std::string_view name(raw);
  if (name.empty() || name.ends_with('/') || name.ends_with('\\')) return std::nullopt;
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) return std::nullopt;
  const auto type = archive_entry_filetype(entry);
  if (type != 0 && type != AE_IFREG) return std::nullopt;
  return std::string(base_name(name));
}

// Positions, in archive order, of the entries that may be taken, with their base names.
Result<std::vector<std::pair<std::size_t, std::string>>> index_entries(std::string_view bytes,
                                                                       platform::CoreArchiveFormat format) {
  TRY_ASSIGN(ArchivePtr reader, open_archive(bytes, format));
  std::vector<std::pair<std::size_t, std::string>> listed;
  for (std::size_t position = 0;; ++position) {
    TRY_ASSIGN(archive_entry * entry, next_entry(reader.get()));
    if (entry == nullptr) break;
    if (auto name = takeable_base_name(entry)) listed.emplace_back(position, std::move(*name));
  }
  return listed;
}

Result<std::string> read_entry_content(archive* reader, archive_entry* entry, std::string_view wanted_name) {
  const auto refuse = [&](std::string detail) -> CoreError {
    return errors::Download{"не удалось распаковать " + std::string(wanted_name) + ": " + std::move(detail)};
  };
  std::string content;
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    // The header's size only sizes the buffer; what is read is bounded by the limit below either way.
    content.reserve(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(archive_entry_size(entry)), kMaxExtractedFileBytes));
  }
  std::vector<char> chunk(256 * 1024);
  while (true) {
    const la_ssize_t got = archive_read_data(reader, chunk.data(), chunk.size());
    if (got < 0) return std::unexpected(refuse(reader_message(reader)));
    if (got == 0) break;
    if (content.size() + static_cast<std::uint64_t>(got) > kMaxExtractedFileBytes) {
      return std::unexpected(refuse("файл больше допустимых " + std::to_string(kMaxExtractedFileBytes >> 20) + " МБ"));
    }
    content.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return content;
}

Result<void> extract_one(std::string_view bytes, platform::CoreArchiveFormat format, std::size_t position,
                         const std::filesystem::path& folder, const WantedCoreFile& wanted) {
  TRY_ASSIGN(ArchivePtr reader, open_archive(bytes, format));
  archive_entry* entry = nullptr;
  for (std::size_t index = 0; index <= position; ++index) {
    TRY_ASSIGN(entry, next_entry(reader.get()));
    if (entry == nullptr) return std::unexpected(damaged("запись архива пропала при повторном чтении"));
  }
  TRY_ASSIGN(std::string content, read_entry_content(reader.get(), entry, wanted.name));

  const std::filesystem::path target = folder / wanted.name;
  const auto write_failure = [&](std::string detail) -> CoreError {
    return errors::Download{"не удалось записать " + wanted.name + " (" + std::move(detail) +
                            ") — если ядро запущено, отключитесь и повторите"};
  };
  auto written = write_file_atomic(
      target, content, wanted.executable ? platform::FileAccess::OwnerExecutable : platform::FileAccess::OwnerOnly);
  if (!written) {
    const auto* io = written.error().get_if<errors::Io>();
    return std::unexpected(write_failure(io != nullptr ? io->source.text() : written.error().message()));
  }
  if (wanted.executable) {
    if (auto error = platform::make_executable(target)) {
      return std::unexpected(write_failure(IoError::from_error_code(error).text()));
    }
  }
  return {};
}

}  // namespace

Result<void> extract_core_archive(std::string_view archive, platform::CoreArchiveFormat format,
                                  const std::filesystem::path& folder, std::span<const WantedCoreFile> wanted) {
  TRY_ASSIGN(const auto listed, index_entries(archive, format));
  for (const WantedCoreFile& file : wanted) {
    const auto match = std::find_if(listed.begin(), listed.end(), [&](const auto& item) {
      return equals_ignoring_ascii_case(item.second, file.name);
    });
    if (match == listed.end()) {
      if (file.required) return std::unexpected(errors::Download{"в архиве нет файла " + file.name});
      continue;
    }
    TRY(extract_one(archive, format, match->first, folder, file));
  }
  return {};
}

}  // namespace vpn_core
