// A process killed in the middle of saving leaves profiles.json holding one complete document.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "core/storage/store.h"
#include "tests/core/storage/temporary_name.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

// Must not exceed 256: the index is stored in a single byte of the id, so a larger count would
// repeat ids.
constexpr int kProfiles = 150;
constexpr int kRounds = 200;

// Revision r of the document: every profile carries r in its name, so a file mixing two saves would show.
StoreFile revision(std::uint64_t r) {
  // The content depends on r alone, with no clock or random value, so the parent can rebuild
  // exactly what a killed child had saved.
  StoreFile file;
  for (int i = 0; i < kProfiles; ++i) {
    Profile profile;
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(i);
    // This byte and the next carry the version 4 and variant bits of a UUID. Profile 1 gets
    // 01000000-0000-4000-8000-000000000000.
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    profile.id = Uuid(bytes);
    profile.name = "ревизия " + std::to_string(r) + " №" + std::to_string(i);
    profile.address = "node" + std::to_string(i) + ".example.com";
    profile.port = 443;
    profile.protocol = Vless{"c2f3e4d5-0000-4000-8000-000000000001", "xtls-rprx-vision", std::nullopt};
    profile.stream.sni = "www.example.org";
    profile.stream.alpn = {"h2", "http/1.1"};
    profile.source_link = "vless://c2f3e4d5@" + profile.address + ":443?rev=" + std::to_string(r);
    file.profiles.edit().push_back(std::move(profile));
  }
  // The selection moves with the revision too: 151 selects profile 1.
  file.selected = file.profiles[r % kProfiles].id;
  return file;
}

// Inverse of the name built above: in "ревизия 12 №0" the prefix is cut by its byte length and the
// number ends at the space, giving 12. The file needs at least one profile.
std::uint64_t revision_of(const StoreFile& file) {
  const std::string& name = file.profiles.items().at(0).name;
  return std::stoull(name.substr(std::string("ревизия ").size()));
}

// The child: reads the store as start-up does, says it is ready and saves the next revisions until it is killed.
[[noreturn]] void save_forever(const std::filesystem::path& path, int ready_fd) {
  auto text = read_file_if_exists(path);
  // Parsed directly, because load_store would set a damaged file aside and continue with an empty
  // store. Here damage ends the child with status 3.
  auto file = parse_store_file(text.value().value());
  if (!file) _exit(3);
  Store store(path, std::move(*file));
  // Sent once the store is ready, so the parent's delay covers saving and not start-up.
  if (write(ready_fd, "r", 1) != 1) _exit(5);
  // Continues from the revision on disk, so numbers keep rising from round to round.
  for (std::uint64_t r = revision_of(store.data()) + 1;; ++r) {
    store.data() = revision(r);
    if (!save_store(store)) _exit(4);
  }
}

TEST(StoreCrash, KilledSaverAlwaysLeavesACompleteDocument) {
  orvane_test::TempDir dir;
  const auto path = dir / "data" / "profiles.json";
  ASSERT_TRUE(write_file_atomic(path, store_file_to_text(revision(0))));

  // Kill moments spread over about three saves, whatever the disk's flush costs here.
  const auto started = std::chrono::steady_clock::now();
  {
    Store calibration(dir / "calibration.json", revision(0));
    ASSERT_TRUE(save_store(calibration));
  }
  const auto save_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::filesystem::remove(dir / "calibration.json");
  std::mt19937 random(std::random_device{}());
  // A measured save of 2 ms gives delays from 0 to 7 ms. The added millisecond keeps a range even
  // when the measured time is tiny.
  std::uniform_int_distribution<std::int64_t> delay_us(0, 3 * save_us.count() + 1000);
  std::uint64_t previous = 0;
  int advanced = 0;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      save_forever(path, ready[1]);
    }
    // With the parent's copy closed, a child that dies before reporting closes the pipe's last
    // write end, and poll returns at once instead of waiting 30 seconds.
    close(ready[1]);
    pollfd wait_ready{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait_ready, 1, 30000), 1) << "the saver did not start";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // The file is read only after the child is gone, so nothing can change it during the checks.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself with status " << WEXITSTATUS(status);

    const std::string text = read_file_if_exists(path).value().value();
    auto file = parse_store_file(text);
    ASSERT_TRUE(file) << "round " << round << ": " << file.error().text();
    const std::uint64_t current = revision_of(*file);
    // Equal is allowed, since the kill may come before the first save completes. A lower number
    // would mean that a finished save was lost.
    ASSERT_GE(current, previous) << "round " << round;
    ASSERT_EQ(text, store_file_to_text(revision(current))) << "round " << round;
    advanced += current > previous;
    previous = current;
  }
  // If no round had got past a save, the kills would have proved nothing about replacing the file.
  EXPECT_GT(advanced, 0);

  // Only the file and the temporary files of killed savers remain, and the clean-up of start-up removes those.
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "profiles.json" || is_temporary_name(name, "profiles.json")) << name;
    leftovers += name != "profiles.json";
  }
  EXPECT_EQ(remove_leftover_temporary_files(path.parent_path()), leftovers);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"profiles.json"});
  // The clean-up must leave the last saved document byte for byte as it was.
  EXPECT_EQ(read_file_if_exists(path).value().value(), store_file_to_text(revision(previous)));
}

}  // namespace
}  // namespace vpn_core
