/*
 * Checks which reg and schtasks commands apply_autostart runs for a request, in what order, and
 * what it leaves behind. RecordingSystem replaces the command runner: it answers from its flags,
 * notes each call as one line, and reads the task definition file during /Create, while it still
 * exists. The fixture redirects TMPDIR and the user variables, so the file's place and the user in
 * it are known. The tests then compare the recorded calls, the bytes of the definition, the error
 * texts and the emptiness of the temporary folder.
 */
#include "desktop/autostart/task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "desktop/autostart/task_xml.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/scratch.h"

namespace orvane {
namespace {

using Call = std::vector<std::string>;

// The expected commands, word by word. The registry value is deleted first in each tested case,
// whatever the request asks for.
const Call kRegDelete = {"reg", "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                         "/v",  "Orvane", "/f"};
const Call kQuery = {"schtasks", "/Query", "/TN", "Orvane"};
const Call kDelete = {"schtasks", "/Delete", "/TN", "Orvane", "/F"};
const std::string kCreate = "schtasks /Create /TN Orvane /XML <file> /F";

const std::string kDeleteFailed =
    "не удалось удалить задание автозапуска из Планировщика Windows — возможно, нужны права администратора";
const std::string kAdminNeeded =
    "автозапуск с правами администратора может включить только Orvane, запущенный от имени администратора";
const std::string kCreateFailed =
    "Планировщик Windows не создал задание автозапуска — возможно, нужны права администратора";

// Answers for reg and schtasks as Windows would, records every call, and keeps what the definition file held
// while schtasks /Create could read it.
struct RecordingSystem {
  // What the fake system answers. With the defaults there is no task yet, and deleting or creating
  // one works.
  bool task_exists = false;
  bool reg_succeeds = false;  // usually there is no such value
  bool delete_succeeds = true;
  bool create_succeeds = true;

  std::vector<std::string> calls;
  std::filesystem::path definition_path;
  // Stays empty when /Create was not called, which tells a missing call from an empty file.
  std::optional<std::string> definition;
  mode_t definition_mode = 0;

  // The returned function writes into this object, so the object must stay in place and alive for
  // as long as the runner is used.
  CommandRunner runner() {
    return [this](std::string_view program, const std::vector<std::string>& arguments) {
      Call call{std::string(program)};
      call.insert(call.end(), arguments.begin(), arguments.end());
      // With the program in front, a create call has seven parts: schtasks, /Create, /TN, the task
      // name, /XML, the path and /F. The path is therefore at index 5. Another shape is recorded
      // unchanged and fails the comparison with kCreate.
      if (call.size() == 7 && call[1] == "/Create" && call[4] == "/XML") {
        definition_path = call[5];
        // The file has to be read here, inside the call, because apply_autostart removes it before
        // returning.
        definition = orvane_test::read_text(definition_path);
        struct stat info {};
        // The mask 07777 drops the file type bits and keeps the permissions, so a private file
        // gives 0600.
        if (::stat(definition_path.c_str(), &info) == 0) definition_mode = info.st_mode & 07777;
        call[5] = "<file>";
      }
      std::string joined;
      for (const auto& part : call) joined += (joined.empty() ? "" : " ") + part;
      calls.push_back(joined);
      // The first argument decides between the schtasks commands; one that is neither /Query nor
      // /Delete is answered as a create.
      if (program == "reg") return reg_succeeds;
      if (arguments.at(0) == "/Query") return task_exists;
      if (arguments.at(0) == "/Delete") return delete_succeeds;
      return create_succeeds;
    };
  }
};

// Must join the parts just as the recorder does, with single spaces and no quoting, or equal
// commands would compare as different.
std::string joined(const Call& call) {
  std::string text;
  for (const auto& part : call) text += (text.empty() ? "" : " ") + part;
  return text;
}

class TaskScheduler : public ::testing::Test {
 protected:
  orvane_test::TempDir temp;
  // Declared after temp, whose path it needs. The folder itself does not exist until SetUp creates
  // it, before the test body runs.
  orvane_test::ScopedEnvironment tmpdir{"TMPDIR", (temp / "tmp").string()};
  orvane_test::ScopedEnvironment username{"USERNAME", "Пётр"};
  orvane_test::ScopedEnvironment userdomain{"USERDOMAIN", "ОФИС"};
  // The ampersand, the apostrophe and the spaces make the path one that needs escaping in the XML.
  // Nothing is ever run from it, so the file need not exist.
  std::filesystem::path executable = temp / "Tom & Jerry's" / "orvane";

  void SetUp() override { std::filesystem::create_directories(temp / "tmp"); }

  AutostartRequest request(bool autostart, bool run_as_admin, bool elevated) const {
    return {.executable = executable, .autostart = autostart, .run_as_admin = run_as_admin, .elevated = elevated};
  }
  bool temporary_folder_is_empty() const { return std::filesystem::is_empty(temp / "tmp"); }
};

TEST_F(TaskScheduler, EachCaseRunsItsCommandsAndNothingElse) {
  // One row for each path through the decision. A task is deleted only when autostart is off and
  // the query found one. When it is on, /Create is used even over an existing task, with /F and no
  // /Delete before it. In the last row the program may not create an administrator task, but one
  // is already there, so the request succeeds and leaves it alone. An empty created means that no
  // definition is expected.
  const struct Case {
    const char* name;
    bool autostart, run_as_admin, elevated, task_exists;
    std::vector<std::string> calls;
    std::optional<TaskRunLevel> created;
  } cases[] = {
      {"off, no task", false, true, true, false, {joined(kRegDelete), joined(kQuery)}, {}},
      {"off, task", false, false, false, true, {joined(kRegDelete), joined(kQuery), joined(kDelete)}, {}},
      {"on, elevated, admin",
       true,
       true,
       true,
       false,
       {joined(kRegDelete), joined(kQuery), kCreate},
       TaskRunLevel::HighestAvailable},
      {"on, elevated, admin, task",
       true,
       true,
       true,
       true,
       {joined(kRegDelete), joined(kQuery), kCreate},
       TaskRunLevel::HighestAvailable},
      {"on, elevated, no admin",
       true,
       false,
       true,
       true,
       {joined(kRegDelete), joined(kQuery), kCreate},
       TaskRunLevel::LeastPrivilege},
      {"on, not elevated, no admin",
       true,
       false,
       false,
       false,
       {joined(kRegDelete), joined(kQuery), kCreate},
       TaskRunLevel::LeastPrivilege},
      {"on, not elevated, admin, task kept", true, true, false, true, {joined(kRegDelete), joined(kQuery)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSystem system{.task_exists = c.task_exists};
    auto applied = apply_autostart(request(c.autostart, c.run_as_admin, c.elevated), system.runner());
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(system.calls, c.calls);
    if (!c.created) continue;
    // Built from the same values as the request, with the user as domain, backslash and name from
    // the fixture's variables, and the run level from the row.
    const std::string expected = utf16le_with_bom(task_xml({.user = "ОФИС\\Пётр",
                                                            .command = executable.string(),
                                                            .working_directory = executable.parent_path().string(),
                                                            .run_level = *c.created}));
    // Compared with == inside EXPECT_TRUE, so a mismatch prints the message instead of two long
    // UTF-16 strings.
    EXPECT_TRUE(system.definition == expected) << "the file schtasks read is not the definition";
    EXPECT_TRUE(temporary_folder_is_empty());
  }
}

TEST_F(TaskScheduler, FailuresGiveTheirTextsAfterTheCommandsRunSoFar) {
  {
    RecordingSystem system{.task_exists = true, .delete_succeeds = false};
    auto applied = apply_autostart(request(false, true, true), system.runner());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), kDeleteFailed);
    EXPECT_EQ(system.calls, (std::vector<std::string>{joined(kRegDelete), joined(kQuery), joined(kDelete)}));
  }
  {
    // The same request succeeds in the table above when a task exists; without one it must be
    // refused, since there is nothing to keep and no right to create it. That reg succeeds here
    // changes nothing.
    RecordingSystem system{.task_exists = false, .reg_succeeds = true};
    auto applied = apply_autostart(request(true, true, false), system.runner());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), kAdminNeeded);
    EXPECT_EQ(system.calls, (std::vector<std::string>{joined(kRegDelete), joined(kQuery)}));
  }
  {
    RecordingSystem system{.create_succeeds = false};
    auto applied = apply_autostart(request(true, false, false), system.runner());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), kCreateFailed);
    EXPECT_EQ(system.calls, (std::vector<std::string>{joined(kRegDelete), joined(kQuery), kCreate}));
    // The file was written and handed to schtasks, so a refused create must still clean it up.
    EXPECT_TRUE(system.definition.has_value());
    EXPECT_FALSE(std::filesystem::exists(system.definition_path));
    EXPECT_TRUE(temporary_folder_is_empty());
  }
}

TEST_F(TaskScheduler, TheDefinitionFileIsPrivateUnpredictableAndRemoved) {
  std::set<std::filesystem::path> names;
  for (int run = 0; run < 2; ++run) {
    // A new recorder for each run, so the second path cannot be mistaken for the first.
    RecordingSystem system;
    ASSERT_TRUE(apply_autostart(request(true, false, false), system.runner()));
    EXPECT_EQ(system.definition_path.parent_path(), temp / "tmp");
    EXPECT_TRUE(
        std::regex_match(system.definition_path.filename().string(), std::regex("orvane-autostart-[0-9a-f]{32}\\.xml")))
        << system.definition_path;
    EXPECT_EQ(system.definition_mode, 0600);
    EXPECT_FALSE(std::filesystem::exists(system.definition_path));
    names.insert(system.definition_path);
  }
  // Two runs must give two names: a set holding one entry would mean that the hexadecimal part
  // repeats.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(TaskScheduler, MarkupQuotesAndLettersInTheUserAndPathReachTheFileEscaped) {
  // These override the fixture's variables until the end of the test. Without USERDOMAIN the user
  // name stands alone, with no backslash before it.
  orvane_test::ScopedEnvironment user("USERNAME", "O'Neil & <Ёж>");
  orvane_test::ScopedEnvironment domain("USERDOMAIN", std::nullopt);
  executable = temp / "Tom & \"Jerry's\"" / "orvane";
  RecordingSystem system;
  ASSERT_TRUE(apply_autostart(request(true, false, false), system.runner()));
  // The run level is left at its default, which must therefore be the same one that a request
  // without administrator rights produces.
  const std::string expected = utf16le_with_bom(task_xml({.user = "O'Neil & <Ёж>",
                                                          .command = executable.string(),
                                                          .working_directory = executable.parent_path().string()}));
  EXPECT_TRUE(system.definition == expected);
  // The encoder puts a two-byte mark at the front. It is cut off here because the mark appears
  // only at the start of the file, and with it the search inside the file would fail.
  const std::string escaped_user = utf16le_with_bom("<UserId>O&apos;Neil &amp; &lt;Ёж&gt;</UserId>").substr(2);
  EXPECT_NE(system.definition->find(escaped_user), std::string::npos);
  const std::string escaped_folder =
      utf16le_with_bom("Tom &amp; &quot;Jerry&apos;s&quot;</WorkingDirectory>").substr(2);
  EXPECT_NE(system.definition->find(escaped_folder), std::string::npos);
}

TEST_F(TaskScheduler, WithoutAUserNameNoTaskIsMade) {
  // An unset and an empty USERNAME are treated alike. The refusal comes after the query but before
  // /Create, and no definition file may remain.
  for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>("")}) {
    orvane_test::ScopedEnvironment user("USERNAME", name);
    RecordingSystem system;
    auto applied = apply_autostart(request(true, false, false), system.runner());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "не удалось определить имя пользователя Windows");
    EXPECT_EQ(system.calls, (std::vector<std::string>{joined(kRegDelete), joined(kQuery)}));
    EXPECT_TRUE(temporary_folder_is_empty());
  }
}

TEST_F(TaskScheduler, AnUnwritableTemporaryFolderStopsBeforeSchtasks) {
  // The tests run as root, for whom permission bits stop nothing: a file stands where the folder should be.
  orvane_test::write_text(temp / "not-a-folder", "");
  orvane_test::ScopedEnvironment unwritable("TMPDIR", (temp / "not-a-folder").string());
  RecordingSystem system;
  auto applied = apply_autostart(request(true, false, false), system.runner());
  ASSERT_FALSE(applied);
  // Only the start of the message is fixed; the rest is the system's own text for the error.
  EXPECT_TRUE(applied.error().message().starts_with("ошибка файловой системы (запись описания задания автозапуска): "))
      << applied.error().message();
  EXPECT_EQ(system.calls, (std::vector<std::string>{joined(kRegDelete), joined(kQuery)}));
}

}  // namespace
}  // namespace orvane
