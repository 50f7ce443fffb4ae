/*
 * Moves a file to the next free numbered name beside its earlier copies, then deletes the oldest
 * copies beyond the limit. The sequence is not stored anywhere: set_aside lists the folder, reads
 * the numbers back out of the file names and counts on from the highest. The rename comes before
 * any deletion, so a failed move leaves the earlier copies as they were.
 */
#include "core/storage/set_aside.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/storage/read_file.h"

namespace vpn_core {
namespace {

// 0 for the first name itself, n for "<first>.n"; nothing for any other name.
std::optional<std::uint64_t> place_in_sequence(const std::string& name, const std::string& first) {
  if (name == first) return 0;
  if (!name.starts_with(first + ".")) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(first.size() + 1);
  // A leading zero is refused so that name_at rebuilds exactly the name that was read:
  // "profiles.broken.07" would otherwise count as 7, and ".0" would share place 0 with the bare
  // name.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::filesystem::path name_at(const std::filesystem::path& aside, std::uint64_t place) {
  if (place == 0) return aside;
  std::filesystem::path named = aside;
  named += "." + std::to_string(place);
  return named;
}

// The places taken now, ascending; the listing's error when the folder cannot be read whole.
std::expected<std::vector<std::uint64_t>, std::error_code> taken_places(const std::filesystem::path& aside) {
  std::vector<std::uint64_t> places;
  const std::string first = aside.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(aside.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (const auto place = place_in_sequence(entries->path().filename().string(), first)) places.push_back(*place);
  }
  if (error) return std::unexpected(error);
  std::ranges::sort(places);
  return places;
}

}  // namespace

Result<std::filesystem::path> set_aside(const std::filesystem::path& file, const std::filesystem::path& aside) {
  const auto refused = [&file](std::error_code error) -> Result<std::filesystem::path> {
    return std::unexpected(io_error("перенос " + display_path(file), IoError::from_error_code(error)));
  };
  auto places = taken_places(aside);
  if (!places) return refused(places.error());
  // Gaps are not filled: with places 3 and 5 taken the next is 6, so a higher number is a newer
  // copy.
  const std::uint64_t next = places->empty() ? 0 : places->back() + 1;
  std::filesystem::path target = name_at(aside, next);
  std::error_code error;
  // The folder was listed just now and nothing else writes there; a rename would replace whatever appeared since.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
    return refused(std::make_error_code(std::errc::file_exists));
  }
  std::filesystem::rename(file, target, error);
  if (error) return refused(error);
  places->push_back(next);
  // With places 0 to 10 taken, eleven in all, only index 0 passes 0 + 10 < 11 and goes. A failed
  // removal is ignored; the next call lists that copy again and retries.
  for (std::size_t oldest = 0; oldest + kSetAsideKept < places->size(); ++oldest) {
    std::filesystem::remove(name_at(aside, (*places)[oldest]), error);
  }
  return target;
}

}  // namespace vpn_core
