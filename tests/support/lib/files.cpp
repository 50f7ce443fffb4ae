/*
 * Texts are written and read in binary mode, so that their bytes come back unchanged. file_tree
 * builds on read_text to turn a folder into one sorted map, which a test can compare as a whole.
 */
#include "tests/support/lib/files.h"

#include <fstream>
#include <iterator>

namespace orvane_test {

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> file_tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // A file that cannot be opened is still listed, with empty content.
    files[entry.path().lexically_relative(folder).string()] = read_text(entry.path()).value_or("");
  }
  return files;
}

}  // namespace orvane_test
