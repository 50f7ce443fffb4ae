/*
 * Builds whole archives in a string through libarchive's streaming writer. Both public makers
 * share one routine that picks the format, writes a header and any file data per entry, and closes
 * the archive before returning the bytes. Errors become exceptions carrying libarchive's own
 * message. A separate seeded generator supplies content that compression cannot reduce.
 */
#include "tests/support/lib/test_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <random>
#include <stdexcept>

namespace orvane_test {
namespace {

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t append_to_string(struct archive*, void* target, const void* buffer, size_t length) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// Libarchive's codes fall as severity rises, so warnings pass and only worse results throw.
void check(struct archive* writer, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
}

std::string write_archive(const std::vector<ArchiveEntry>& entries, bool zip) {
  std::string out;
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  if (zip) {
    check(writer.get(), archive_write_set_format_zip(writer.get()));
  } else {
    check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
    check(writer.get(), archive_write_add_filter_gzip(writer.get()));
  }
  // A last block size of 1 stops libarchive from padding the output with zeros to a full block.
  check(writer.get(), archive_write_set_bytes_in_last_block(writer.get(), 1));
  check(writer.get(), archive_write_open(writer.get(), &out, nullptr, append_to_string, nullptr));
  for (const ArchiveEntry& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    switch (item.type) {
      case ArchiveEntry::Type::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Type::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_size(entry.get(), 0);
        break;
      case ArchiveEntry::Type::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
    }
    archive_entry_set_perm(entry.get(), item.mode);
    // A fixed time keeps the entry headers the same from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    if (item.type == ArchiveEntry::Type::File && !item.content.empty()) {
      if (archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0) {
        throw std::runtime_error(archive_error_string(writer.get()));
      }
    }
  }
  // Closing writes the archive's end into `out`; left to the deleter, a failure here would go
  // unnoticed.
  check(writer.get(), archive_write_close(writer.get()));
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ArchiveEntry>& entries) { return write_archive(entries, true); }
std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) { return write_archive(entries, false); }

std::string incompressible_bytes(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  std::size_t i = 0;
  // Shifts take the low byte first, so the result does not depend on the machine's byte order. For
  // size 11, one value fills bytes 0 to 7 and three more values give one byte each.
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t value = generator();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<char>(value >> (8 * b));
  }
  for (; i < size; ++i) bytes[i] = static_cast<char>(generator());
  return bytes;
}

}  // namespace orvane_test
