#pragma once
// Archives made at test time, in memory, with libarchive's writer: zip (deflate) and gzip-compressed tar.

#include <string>
#include <vector>

namespace orvane_test {

struct ArchiveEntry {
  enum class Type { File, Folder, Symlink };
  std::string name;
  std::string content;  // for a link: its target
  Type type = Type::File;
  unsigned mode = 0644;
};

std::string make_zip(const std::vector<ArchiveEntry>& entries);
std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);

// Bytes that no compressor can shrink, the same for the same seed.
std::string incompressible_bytes(std::size_t size, unsigned seed = 1);

}  // namespace orvane_test
