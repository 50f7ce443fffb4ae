#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/base/uuid.h"

namespace vpn_core {
namespace {

// Fresh ids come from a per-thread pool of system randomness; a forked child must not hand out the bytes its
// parent had pooled (atomic writes name their temporary files with such ids).
TEST(UuidPool, ForkedChildrenNeverRepeatTheParentsIds) {
  (void)Uuid::random_v4();  // fills the parent's pool
  std::set<std::string> seen;
  for (int child = 0; child < 3; ++child) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(channel[0]);
      const std::string id = Uuid::random_v4().to_string();
      const bool written = write(channel[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
      _exit(written ? 0 : 1);
    }
    close(channel[1]);
    char buffer[36];
    ASSERT_EQ(read(channel[0], buffer, sizeof(buffer)), 36);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(seen.insert(std::string(buffer, sizeof(buffer))).second);
  }
  EXPECT_TRUE(seen.insert(Uuid::random_v4().to_string()).second);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(Uuid::random_v4().to_string()).second);
}

}  // namespace
}  // namespace vpn_core
