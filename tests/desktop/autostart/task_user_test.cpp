/*
 * Checks how the account name for the scheduled task is put together from the user and domain
 * values. A missing or unusable domain is dropped without an error, while a missing or unusable
 * user name fails the whole call, since a domain alone names nobody.
 */
#include "desktop/autostart/task_user.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TaskUser, DomainAndUserOrUserAlone) {
  // The byte FF never occurs in UTF-8, so that domain is ignored as if it were empty.
  const struct {
    std::optional<std::string> username;
    std::optional<std::string> userdomain;
    std::string user;
  } cases[] = {
      {"Пётр", "ОФИС", "ОФИС\\Пётр"},
      {"petr", std::nullopt, "petr"},
      {"petr", "", "petr"},
      {"petr", "bad\xFF", "petr"},
      {"O'Neil & co", "CORP", "CORP\\O'Neil & co"},  // escaped later, where the definition is written
  };
  for (const auto& c : cases) {
    auto user = task_user(c.username, c.userdomain);
    ASSERT_TRUE(user) << c.user;
    EXPECT_EQ(*user, c.user);
  }
}

TEST(TaskUser, NoUsableUserNameIsRefused) {
  // The last value ends in C3, the first byte of a two-byte sequence whose second byte is missing.
  for (const std::optional<std::string>& username :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("bad\xC3")}) {
    auto user = task_user(username, "CORP");
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().message(), "не удалось определить имя пользователя Windows");
  }
}

}  // namespace
}  // namespace orvane
