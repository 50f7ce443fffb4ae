/*
 * Checks that a profile store keeps memory and its JSON file in step through start-up, saving,
 * selecting, removing and refreshing a subscription. A typical store test fills a StoreFile, hands
 * it to a Store, runs one operation, then compares store.data() with the expected state and with
 * the file parsed back from disk. Failed saves are forced with a file size limit held in an inner
 * scope, after which both memory and file must equal the last saved state. The JSON tests compare
 * the written text with the JSON library's output and the streamed reader with the tree reader.
 * The merge tests at the end trace which old ids, places and selection survive a download.
 */
#include "core/storage/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/storage/read_file.h"
#include "core/storage/record_text.h"
#include "tests/support/lib/file_size_limit.h"
#include "tests/support/lib/helper_failure.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

namespace fs = std::filesystem;

// Each call draws a new random id, so two profiles made from the same arguments are still
// different. Tests therefore keep the returned object, or the StoreFile holding it, and take
// expected ids from there. Without a subscription argument the profile belongs to none.
Profile make_profile(std::string name, std::string address, std::uint16_t port = 443,
                     std::optional<Uuid> subscription = std::nullopt) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = std::move(name);
  profile.address = std::move(address);
  profile.port = port;
  profile.protocol = Trojan{"secret"};
  profile.subscription_id = subscription;
  return profile;
}

// The id is random, while the url follows from the name: "first" gives a url ending in /sub/first.
Subscription make_subscription(std::string name) {
  Subscription subscription;
  subscription.id = Uuid::random_v4();
  subscription.name = std::move(name);
  subscription.url = "https://panel.example/sub/" + subscription.name;
  return subscription;
}

// List order is kept, so comparing the result checks the places of the profiles as well as which
// ones are there.
std::vector<std::string> names(const StoreFile& data) {
  std::vector<std::string> out;
  for (const Profile& profile : data.profiles) out.push_back(profile.name);
  return out;
}

// A missing file gives nullopt, which on_disk passes on.
std::optional<std::string> file_text(const fs::path& path) { return read_file_if_exists(path).value(); }

class StoreTest : public ::testing::Test {
 protected:
  // The "data" folder is not created here. That lets the start-up test prove that building a Store
  // touches no disk, and it makes the first save create the folder.
  fs::path path() const { return dir_ / "data" / "profiles.json"; }

  // A store of the given data as start-up builds it, saved once so the file exists.
  Store saved_store(StoreFile data) {
    Store store(path(), std::move(data));
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value and do not
    // compile in a function that returns a Store.
    EXPECT_TRUE(save_store(store));
    return store;
  }

  // Gives nullopt when nothing was written, so comparing the result with a StoreFile also fails if
  // the file is missing. Text that does not parse is reported as a failure of the helper, and the
  // dereference after it relies on that call not returning.
  std::optional<StoreFile> on_disk() const {
    auto text = file_text(path());
    if (!text) return std::nullopt;
    auto file = parse_store_file(*text);
    if (!file) orvane_test::helper_failed("the stored file does not read back: " + file.error().text());
    return *file;
  }

  // gtest builds a new fixture object for each test, so each one starts with its own directory and
  // no stored file.
  orvane_test::TempDir dir_;
};

TEST_F(StoreTest, StartUpRepairsTheSelectionAndWritesNothing) {
  StoreFile data;
  data.version = 7;
  data.profiles = {make_profile("info", "0.0.0.0"), make_profile("nl", "nl.example")};
  data.selected = data.profiles[0].id;
  data.auto_select = true;
  // The store gets a copy, so data keeps the unrepaired input and its ids for the comparisons
  // below.
  const Store store(path(), data);
  EXPECT_EQ(store.data().version, 2u);
  EXPECT_EQ(store.data().selected, data.profiles[1].id);
  EXPECT_TRUE(store.data().auto_select);
  EXPECT_FALSE(fs::exists(dir_ / "data"));

  // What start-up built is what a failed save goes back to.
  Store changed(path(), data);
  changed.remove_profiles_if([](const Profile&) { return true; });
  changed.data().auto_select = false;
  {
    // 16 bytes is less than even the empty document needs, so the save cannot succeed. The inner
    // scope ends the limit before the following checks run.
    const orvane_test::FileSizeLimit refusal(16);
    ASSERT_FALSE(save_store(changed));
  }
  EXPECT_EQ(changed.data(), store.data());
}

// One row of the repair table: the list and selection before the repair, and what must be selected
// after it.
struct SelectionRepairCase {
  std::string label;
  std::vector<std::pair<std::string, std::uint16_t>> profiles;  // address, port
  std::optional<std::size_t> selected;                          // index; the list's size: an unknown id
  bool auto_select;
  // Index into the same list, since the repair may not reorder it; nullopt means that the
  // selection is cleared.
  std::optional<std::size_t> expected_selected;
  bool expected_auto;
};

TEST(RepairSelection, KeepsTheSelectionOnAUsableProfile) {
  const std::vector<SelectionRepairCase> cases = {
      {"usable selection stays", {{"a.example", 443}, {"b.example", 443}}, 1, true, 1, true},
      {"placeholder moves to the first usable",
       {{"10.0.0.1", 1}, {"0.0.0.0", 443}, {"b.example", 443}},
       1,
       true,
       2,
       true},
      {"unknown id moves to the first usable", {{"localhost", 443}, {"b.example", 443}}, 2, false, 1, false},
      {"nothing selected picks the first usable",
       {{"127.0.0.1", 443}, {"::", 443}, {"c.example", 8443}},
       std::nullopt,
       false,
       2,
       false},
      {"only placeholders clear it and the choice", {{"", 443}, {"127.5.6.7", 443}}, 0, true, std::nullopt, false},
      {"empty list", {}, std::nullopt, true, std::nullopt, false},
  };
  for (const SelectionRepairCase& c : cases) {
    SCOPED_TRACE(c.label);
    StoreFile data;
    // Changes to the list go through edit(), while size() and indexing read it directly. The
    // address doubles as the name because the name plays no part in these cases.
    for (const auto& [address, port] : c.profiles) data.profiles.edit().push_back(make_profile(address, address, port));
    if (c.selected)
      data.selected = *c.selected < data.profiles.size() ? data.profiles[*c.selected].id : Uuid::random_v4();
    data.auto_select = c.auto_select;
    // Kept to show that the repair changes the selection and the flag but leaves the profile list
    // itself untouched.
    const StoreFile before = data;
    repair_selection(data);
    EXPECT_EQ(data.selected,
              c.expected_selected ? std::optional(data.profiles[*c.expected_selected].id) : std::nullopt);
    EXPECT_EQ(data.auto_select, c.expected_auto);
    EXPECT_EQ(data.profiles, before.profiles);
  }
}

// The empty document is compared in full, which fixes key order, two-space indent, null for no
// selection and no newline at the end.
TEST_F(StoreTest, SaveWritesThePrettyDocumentAndKeepsSavedInStep) {
  Store store(path(), StoreFile{});
  ASSERT_TRUE(save_store(store));
  EXPECT_EQ(file_text(path()),
            "{\n  \"version\": 2,\n  \"profiles\": [],\n  \"subscriptions\": [],\n  \"selected\": null,\n"
            "  \"auto_select\": false\n}");

  Subscription subscription = make_subscription("провайдер");
  store.data().subscriptions.push_back(subscription);
  store.data().profiles.edit().push_back(make_profile("Сервер «1»", "nl.example", 443, subscription.id));
  // The data was edited directly, not through a store operation, so the selection is repaired by
  // hand. It lands on the new profile, and the dereference of selected below depends on that.
  repair_selection(store.data());
  ASSERT_TRUE(save_store(store));
  EXPECT_EQ(on_disk(), store.data());
  const std::string text = *file_text(path());
  // The ids are random, so the text is checked at its start and end only; the middle is covered by
  // reading the file back above.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 2,\n  \"profiles\": [\n    {\n      \"id\": \"")) << text;
  EXPECT_TRUE(text.ends_with("\"deviceBound\": false\n    }\n  ],\n  \"selected\": \"" +
                             store.data().selected->to_string() + "\",\n  \"auto_select\": false\n}"))
      << text;
}

// The profiles are not copied for the undo: each change keeps what it took out. Several changes before one failed
// save, in any mix, are undone to the list last written, in its order.
TEST_F(StoreTest, FailedSaveUndoesEveryProfileChangeSinceTheLastSave) {
  const Subscription first = make_subscription("first");
  const Subscription second = make_subscription("second");
  StoreFile data;
  data.subscriptions = {first, second};
  data.profiles = {make_profile("own1", "o1.example"),
                   make_profile("a1", "a1.example", 443, first.id),
                   make_profile("b1", "b1.example", 443, second.id),
                   make_profile("a2", "a2.example", 443, first.id),
                   make_profile("own2", "o2.example"),
                   make_profile("b2", "b2.example", 443, second.id)};
  Store store = saved_store(data);
  const StoreFile before = store.data();
  // The id is copied into the predicate, so the predicate does not depend on the subscription
  // object. One of the changes below passes a temporary.
  const auto of = [](const Subscription& s) {
    return [id = s.id](const Profile& p) { return p.subscription_id == id; };
  };
  // The closures hold the store by reference, so all of them act on the one store that lives
  // through the whole test. Their order in this list is the order in which a mask applies them.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"append", [&] { store.append_profile(make_profile("new", "new.example")); }},
      {"remove", [&] { store.remove_profiles_if(of(first)); }},
      {"replace", [&] { store.replace_profiles_if(of(second), {make_profile("b3", "b3.example", 443, second.id)}); }},
      {"replace with nothing", [&] { store.replace_profiles_if(of(first), {}); }},
      {"replace where there was none",
       [&] { store.replace_profiles_if(of(make_subscription("x")), {make_profile("x", "x.example")}); }},
      {"remove all", [&] { store.remove_profiles_if([](const Profile&) { return true; }); }},
      // After "remove all" the block becomes the whole list.
      {"append a block",
       [&] {
         store.append_profiles({make_profile("n1", "n1.example"), make_profile("n2", "n2.example")});
       }},
  };
  // Each mask is one non-empty subset of the seven changes, 127 in all. Mask 5, binary 101, runs
  // "append" and then "replace". The same store serves every round, so an incomplete undo shows up
  // at once and would also spoil the rounds after it.
  for (std::size_t mask = 1; mask < (1u << changes.size()); ++mask) {
    std::string applied;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (mask & (1u << i)) changes[i].second(), applied += changes[i].first + "; ";
    }
    // Each subset ends with one more append, so the undo must also cope with an addition to a list
    // that has just been emptied or replaced.
    store.append_profile(make_profile("last", "last.example"));
    {
      const orvane_test::FileSizeLimit refusal(16);
      ASSERT_FALSE(save_store(store)) << applied;
    }
    EXPECT_EQ(store.data(), before) << applied;
  }

  // A successful save makes the changes the new state that a later failure returns to.
  store.replace_profiles_if(of(first), {make_profile("a3", "a3.example", 443, first.id)});
  ASSERT_TRUE(save_store(store));
  const StoreFile after = store.data();
  EXPECT_EQ(after.profiles[1].name, "a3");
  // Emptying the list and failing must now lead back to the state with a3, not to the one the test
  // started from.
  store.remove_profiles_if([](const Profile&) { return true; });
  {
    const orvane_test::FileSizeLimit refusal(16);
    ASSERT_FALSE(save_store(store));
  }
  EXPECT_EQ(store.data(), after);
  EXPECT_EQ(on_disk(), after);
}

// Covers two stages at which a save can fail, told apart by the error's context: writing the new
// text and putting it in the place of the old file.
TEST_F(StoreTest, FailedSaveRollsMemoryBackAndLeavesTheFile) {
  StoreFile data;
  data.profiles = {make_profile("a", "a.example"), make_profile("b", "b.example")};
  Store store = saved_store(data);
  const StoreFile before = store.data();
  const std::string text_before = *file_text(path());

  // Declared outside the inner scope so that the result can be examined after the size limit has
  // ended.
  Result<void> result;
  {
    const orvane_test::FileSizeLimit refusal(16);  // every write of the file fails
    // Start-up selected "a", the first usable profile, so choosing "b" is a real change for the
    // rollback to undo.
    result = select_stored_profile(store, before.profiles[1].id);
  }
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<errors::Io>());
  EXPECT_TRUE(result.error().get_if<errors::Io>()->context.starts_with("запись ")) << result.error().message();
  EXPECT_EQ(store.data(), before);
  EXPECT_EQ(file_text(path()), text_before);

  // A folder in the file's place fails the replacement; changes made outside the store's operations are undone
  // as well.
  fs::remove(path());
  // With a directory under the file's name the new text can still be written, but it cannot
  // replace the target, so the error must come from the second stage.
  fs::create_directory(path());
  // Profiles are removed through the store's operation, while the subscription and the selection
  // are changed directly. One failed save has to restore all three.
  store.remove_profiles_if([](const Profile&) { return true; });
  store.data().subscriptions.push_back(make_subscription("s"));
  store.data().selected.reset();
  auto replaced = save_store(store);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().get_if<errors::Io>()->context, "замена " + display_path(path()));
  EXPECT_EQ(store.data(), before);
}

// A large store goes to the disk in parts; the file is the same text as written whole, and a write that fails
// after some parts have gone out leaves the previous file, no temporary file and the memory as last saved.
TEST_F(StoreTest, ALargeStoreIsWrittenInPartsAndAFailurePartWayChangesNothing) {
  StoreFile data;
  std::vector<Profile> profiles;
  // The varying names and addresses make each record distinct, so a part that was lost, repeated
  // or put in the wrong order would change the text compared below.
  for (int i = 0; i < 5000; ++i) {
    Profile profile = make_profile("Сервер " + std::to_string(i), "n" + std::to_string(i) + ".example");
    profile.source_link = "trojan://secret@n" + std::to_string(i) + ".example:443#" + std::to_string(i);
    profiles.push_back(std::move(profile));
  }
  data.profiles = std::move(profiles);
  Store store = saved_store(data);
  const std::string text_before = *file_text(path());
  // 3u << 20 is 3145728 bytes. The text must be well above the limit of 2097152 bytes used later,
  // or the save meant to fail part-way would succeed.
  ASSERT_GT(text_before.size(), 3u << 20);  // several parts
  EXPECT_EQ(text_before, store_file_to_text(store.data()));
  const StoreFile before = store.data();

  store.append_profile(make_profile("new", "new.example"));
  // The name is compared whole, so this drops the record at index 7 but not "Сервер 70". Together
  // with the append, the undo has to mend both the inside and the end of the list.
  store.remove_profiles_if([](const Profile& profile) { return profile.name == "Сервер 7"; });
  Result<void> result;
  {
    const orvane_test::FileSizeLimit refusal(2u << 20);  // the first parts fit, the rest fails
    result = save_store(store);
  }
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().get_if<errors::Io>()->context.starts_with("запись ")) << result.error().message();
  EXPECT_EQ(store.data(), before);
  EXPECT_EQ(file_text(path()), text_before);
  // Listing the folder, rather than looking for a particular name, catches a leftover temporary
  // file whatever it is called.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(path().parent_path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"profiles.json"});
}

// A refused selection must leave both memory and file alone, including the automatic choice. A
// successful one turns that choice off, since the user has now picked a server by hand.
TEST_F(StoreTest, SelectingRefusesUnknownIdsAndPlaceholders) {
  StoreFile data;
  data.profiles = {make_profile("a", "a.example"), make_profile("Осталось 30 дней", "0.0.0.0"),
                   make_profile("b", "b.example")};
  data.auto_select = true;
  Store store = saved_store(data);
  const StoreFile before = store.data();

  auto unknown = select_stored_profile(store, Uuid::random_v4());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<errors::ProfileNotFound>());
  auto placeholder = select_stored_profile(store, data.profiles[1].id);
  ASSERT_FALSE(placeholder);
  EXPECT_TRUE(placeholder.error().is<errors::UnusableProfile>());
  EXPECT_EQ(placeholder.error().message(), "«Осталось 30 дней» — информационная запись подписки, а не сервер");
  EXPECT_EQ(store.data(), before);
  EXPECT_EQ(on_disk(), before);

  ASSERT_TRUE(select_stored_profile(store, data.profiles[2].id));
  EXPECT_EQ(store.data().selected, data.profiles[2].id);
  EXPECT_FALSE(store.data().auto_select);
  EXPECT_EQ(on_disk(), store.data());
}

// Looking a profile up is looser than selecting it: a placeholder is found by its id, though
// select_stored_profile refuses it.
TEST_F(StoreTest, FindProfileCopiesTheSoughtOrSelectedProfile) {
  // With no profiles, start-up has nothing to select, so asking for the selected profile is an
  // error of its own and not an unknown id.
  Store empty(path(), StoreFile{});
  EXPECT_TRUE(find_profile(empty, std::nullopt).error().is<errors::NoProfileSelected>());

  StoreFile data;
  data.profiles = {make_profile("a", "a.example"), make_profile("b", "b.example"), make_profile("info", "0.0.0.0")};
  // The copy keeps the id of "b" and only its name changes, so the list holds a duplicate id. The
  // lookup below must return the earlier entry.
  data.profiles.edit().push_back(data.profiles[1]);
  data.profiles.edit().back().name = "b twice";
  const Store store(path(), data);
  // data has no selection; the Store's start-up repair chose "a", and that is what an absent id
  // resolves to.
  EXPECT_EQ(find_profile(store, std::nullopt)->name, "a");
  EXPECT_EQ(find_profile(store, data.profiles[1].id)->name, "b");
  EXPECT_EQ(find_profile(store, data.profiles[2].id)->name, "info");
  EXPECT_TRUE(find_profile(store, Uuid::random_v4()).error().is<errors::ProfileNotFound>());
}

TEST_F(StoreTest, RemovingProfilesRepairsTheSelection) {
  StoreFile data;
  data.profiles = {make_profile("info", "127.0.0.1"), make_profile("a", "a.example"), make_profile("b", "b.example")};
  data.selected = data.profiles[2].id;
  data.auto_select = true;
  Store store = saved_store(data);

  // The selected "b" goes, and the selection moves to "a" at index 1 because the profile at index
  // 0 is a placeholder. The automatic choice stays on while a usable profile is left.
  ASSERT_TRUE(remove_stored_profile(store, data.profiles[2].id));
  EXPECT_EQ(store.data().selected, data.profiles[1].id);
  EXPECT_TRUE(store.data().auto_select);

  // An unknown id drops nothing, and the store is still saved.
  fs::remove(path());
  ASSERT_TRUE(remove_stored_profile(store, Uuid::random_v4()));
  EXPECT_EQ(on_disk(), store.data());

  // Only the placeholder remains, so the selection and the automatic choice are both cleared.
  ASSERT_TRUE(remove_stored_profile(store, data.profiles[1].id));
  EXPECT_EQ(names(store.data()), std::vector<std::string>{"info"});
  EXPECT_EQ(store.data().selected, std::nullopt);
  EXPECT_FALSE(store.data().auto_select);
  EXPECT_EQ(on_disk(), store.data());
}

TEST_F(StoreTest, RemovingASubscriptionDropsItsProfiles) {
  const Subscription first = make_subscription("first");
  const Subscription second = make_subscription("second");
  StoreFile data;
  data.subscriptions = {first, second};
  data.profiles = {make_profile("own", "own.example"), make_profile("f1", "f1.example", 443, first.id),
                   make_profile("s1", "s1.example", 443, second.id), make_profile("f2", "f2.example", 443, first.id)};
  // The selected profile belongs to the subscription about to be removed, so the removal must also
  // move the selection, here to "own".
  data.selected = data.profiles[3].id;
  Store store = saved_store(data);
  const StoreFile before = store.data();

  // Unlike an unknown profile id, which still succeeds, an unknown subscription id is an error and
  // changes nothing.
  auto unknown = remove_stored_subscription(store, Uuid::random_v4());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<errors::SubscriptionNotFound>());
  EXPECT_EQ(store.data(), before);

  ASSERT_TRUE(remove_stored_subscription(store, first.id));
  EXPECT_EQ(names(store.data()), (std::vector<std::string>{"own", "s1"}));
  ASSERT_EQ(store.data().subscriptions.size(), 1u);
  EXPECT_EQ(store.data().subscriptions[0].id, second.id);
  EXPECT_EQ(store.data().selected, data.profiles[0].id);
  EXPECT_EQ(on_disk(), store.data());
}

TEST_F(StoreTest, AutomaticChoiceNeedsAUsableProfile) {
  StoreFile data;
  data.profiles = {make_profile("info", "0.0.0.0")};
  Store store = saved_store(data);
  // The only profile is a placeholder, so there is nothing to choose from. The refusal must leave
  // the flag off.
  auto refused = enable_auto_select(store);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::NoProfileSelected>());
  EXPECT_FALSE(store.data().auto_select);

  store.data().profiles.edit().push_back(make_profile("a", "a.example"));
  store.data().profiles.edit().push_back(make_profile("b", "b.example"));
  // Deliberately not the first usable profile: if enabling the automatic choice reset the
  // selection, it would move to index 1 and the check below would fail.
  store.data().selected = store.data().profiles[2].id;
  ASSERT_TRUE(save_store(store));
  ASSERT_TRUE(enable_auto_select(store));
  EXPECT_TRUE(store.data().auto_select);
  EXPECT_EQ(store.data().selected, store.data().profiles[2].id);
  EXPECT_EQ(on_disk(), store.data());
}

TEST_F(StoreTest, LibraryKeepsTheStoreAsItWasAndIsWrittenCompact) {
  Subscription subscription = make_subscription("s");
  StoreFile data;
  data.subscriptions = {subscription};
  data.profiles = {make_profile("a", "a.example", 443, subscription.id)};
  data.auto_select = true;
  // The input has no selection; start-up picks the single profile, which is why the snapshot
  // carries its id.
  Store store(path(), data);
  const Library library = library_snapshot(store);
  // The snapshot shares the store's profiles; changes after it, in the store and in another copy, stay out of it.
  store.append_profile(make_profile("b", "b.example"));
  Library other = library;
  // Clearing through edit() must detach this copy from the shared list. If it altered the list in
  // place, library would lose its profile as well.
  other.profiles.edit().clear();
  store.remove_profiles_if([](const Profile& profile) { return profile.name == "a"; });
  EXPECT_EQ(names(store.data()), std::vector<std::string>{"b"});
  EXPECT_TRUE(other.profiles.empty());
  ASSERT_EQ(library.profiles.size(), 1u);
  EXPECT_EQ(library.profiles[0], data.profiles[0]);
  EXPECT_EQ(library.selected_id, data.profiles[0].id);
  EXPECT_TRUE(library.auto_select);
  // The page's form is compact and uses selectedId and autoSelect, where the file has selected and
  // auto_select. The expected text is joined from the record writers, so it checks the frame
  // around the records.
  EXPECT_EQ(library_to_json(library), "{\"profiles\":[" + profile_to_json(library.profiles[0]) +
                                          "],\"subscriptions\":[" + subscription_to_json(subscription) +
                                          "],\"selectedId\":\"" + data.profiles[0].id.to_string() +
                                          "\",\"autoSelect\":true}");
  EXPECT_EQ(library_to_json(Library{}), R"({"profiles":[],"subscriptions":[],"selectedId":null,"autoSelect":false})");
}

// Every kind of content the records can hold, for comparing the written forms with the JSON library's layout.
StoreFile varied_store() {
  StoreFile file;
  Subscription full = make_subscription("полная «подписка»");
  full.format = SubscriptionFormat::XrayJson;
  full.json_probed = full.device_bound = true;
  // The largest unsigned 64-bit value, which would lose digits if it passed through a double on
  // the way to or from the text.
  full.updated_at = full.last_attempt_at = 18446744073709551615ULL;
  full.update_interval_hours = 12;
  full.traffic = TrafficInfo{1, 2, 3, 4};
  full.support_url = "https://t.me/x";
  full.web_page_url = "";
  // Newline, quotes and control bytes each need escaping in JSON. The space after \x1f also ends
  // the hex escape, which in C++ takes in as many hex digits as follow.
  full.announce = "строка\nс \"кавычками\" и \x01\x1f управляющими";
  // Neither 0xff nor 0xfe can occur in UTF-8. The round-trip test below expects one replacement
  // character for each.
  full.last_error = std::string("неверный \xff\xfe UTF-8");
  full.refill_at = 0;
  Subscription no_expiry = make_subscription("b");
  // A traffic record without its last value, so the writer must handle that value both present and
  // absent.
  no_expiry.traffic = TrafficInfo{0, 0, 0, std::nullopt};
  file.subscriptions = {full, make_subscription("a"), no_expiry};

  // One profile is made per entry. Vless appears twice, with its optional values set and unset,
  // and the Trojan password holds a backslash, a quote and a tab to force escaping.
  const std::vector<ProtocolSettings> protocols = {
      Vless{"id", "xtls-rprx-vision", "none"},    Vless{"id", std::nullopt, std::nullopt},
      Vmess{"id", 4294967295U, "auto"},           Trojan{"\\pass\"word\t"},
      Shadowsocks{"chacha20-ietf-poly1305", "p"}, Hysteria{"auth"}};
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    // 65535 is the highest port number. Odd indexes belong to the first subscription and even ones
    // to none, so both forms of the subscription id get written.
    Profile profile = make_profile("профиль " + std::to_string(i), "h" + std::to_string(i) + ".example", 65535,
                                   i % 2 ? std::optional(full.id) : std::nullopt);
    profile.protocol = protocols[i];
    file.profiles.edit().push_back(profile);
  }
  // The reference is taken after the loop because appending can move the elements; the edits that
  // follow add none.
  Profile& rich = file.profiles.edit()[0];
  // The values are matched to the fields by position, so a field added to or moved within
  // StreamSettings must be followed here.
  rich.stream = StreamSettings{
      Network::Xhttp, Security::Reality,      "host",   "/path?x=1", "svc", "http", "auto", "auth", R"({"a":1})",
      "sni",          {"h2", "http/1.1", ""}, "chrome", "ech",       "pin", "name", "pbk",  "sid",  "/",
      "mldsa"};
  rich.source_link = "vless://id@h0.example:65535#имя";
  // The keys are out of alphabetical order and the values mix negative, fractional and very large
  // numbers, empty containers and an escaped NUL, to compare number and string output with the
  // library's.
  rich.template_ = parse_json(R"({"z":{"b":[1,-2,2.5,1e300,{},[]],"a":null},"a":"текст\u0000","m":{}})").value();
  file.profiles.edit()[1].template_ = Json::array();
  // 0xc3 opens a two-byte UTF-8 sequence whose second byte is missing, so the name is cut off in
  // the middle of a character.
  file.profiles.edit()[2].name = std::string("ill-formed \xc3");
  file.selected = file.profiles[3].id;
  file.auto_select = true;
  return file;
}

// The file form, read back keeping its key order, and written again by the JSON library: the records' writer must
// lay out (and escape) every token as the library does, and the page's library must hold the same tokens.
TEST(StoreFileJson, WrittenFormsHaveTheJsonLibrarysLayout) {
  for (const StoreFile& file : {StoreFile{}, varied_store()}) {
    const std::string text = store_file_to_text(file);
    // The ordered tree keeps the keys as the file has them. With sorted keys the re-written text
    // would differ from the original for reasons unrelated to layout.
    const OrderedJson tree = OrderedJson::parse(text);
    EXPECT_EQ(text, to_pretty_json(tree));
    const Library library{file.profiles, file.subscriptions, file.selected, file.auto_select};
    // The page's document is assembled from the file's own tree with two keys renamed, so both
    // written forms are held to the same values.
    OrderedJson page = OrderedJson::object();
    page["profiles"] = tree["profiles"];
    page["subscriptions"] = tree["subscriptions"];
    page["selectedId"] = tree["selected"];
    page["autoSelect"] = tree["auto_select"];
    EXPECT_EQ(library_to_json(library), to_compact_json(page));
  }
  const StoreFile original = varied_store();
  auto read_back = parse_store_file(store_file_to_text(original));
  ASSERT_TRUE(read_back) << read_back.error().text();
  StoreFile expected = original;
  // Ill-formed UTF-8 is written repaired; everything else comes back as it was.
  expected.profiles.edit()[2].name = "ill-formed \uFFFD";
  expected.subscriptions[0].last_error = "неверный \uFFFD\uFFFD UTF-8";
  EXPECT_EQ(*read_back, expected);
}

// Version 7 is read but not kept: the result equals a default StoreFile, and writing it gives
// version 2. Unknown keys are skipped, and a null selection means none.
TEST(StoreFileJson, ReadsWithDefaultsAndWritesVersionTwo) {
  auto file = parse_store_file(R"({"version":7,"selected":null,"extra":[{"x":1}]})");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file, StoreFile{});
  EXPECT_TRUE(store_file_to_text(*file).starts_with("{\n  \"version\": 2,"));
  EXPECT_EQ(parse_store_file("{}"), StoreFile{});

  // A UUID in braces and capitals is accepted and comes back in plain lower case.
  auto braced = parse_store_file(R"({"selected":"{7E9A4C2B-1D3F-4A5B-8C6D-0E1F2A3B4C5D}","auto_select":true})");
  ASSERT_TRUE(braced);
  EXPECT_EQ(braced->selected->to_string(), "7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d");
  EXPECT_TRUE(braced->auto_select);
}

// One bad part refuses the whole text instead of falling back to defaults. The rows cover wrong
// root types, a byte order mark, a second document after the first, null where only "selected" may
// have it, repeated keys and incomplete records. Version 4294967296 is one more than 32 bits can
// hold, and 2.0 is refused because it is not written as an integer.
TEST(StoreFileJson, RejectsTheWholeDocumentOnAnyBadPart) {
  const std::vector<std::string> refused = {
      "",
      "{",
      "[]",
      "null",
      R"("store")",
      "\xEF\xBB\xBF{}",
      "{} {}",
      R"({"profiles":null})",
      R"({"subscriptions":{}})",
      R"({"version":-1})",
      R"({"version":2.0})",
      R"({"version":4294967296})",
      R"({"version":null})",
      R"({"selected":"not-a-uuid"})",
      R"({"auto_select":null})",
      R"({"auto_select":"true"})",
      R"({"auto_select":true,"auto_select":false})",
      R"({"profiles":[{"id":"7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d"}]})",
      R"({"subscriptions":[{"id":"7e9a4c2b-1d3f-4a5b-8c6d-0e1f2a3b4c5d","name":"n"}]})",
  };
  for (const std::string& text : refused) EXPECT_FALSE(parse_store_file(text)) << text;
}

// parse_store_file must accept and refuse the same texts as parsing a full tree and converting it,
// and give the same data. The test does not state which texts are valid, just that the two ways
// agree.
TEST(StoreFileJson, StreamedReadingAgreesWithTheTreeReader) {
  const std::string profile = profile_to_json(make_profile("a", "a.example"));
  // nested(2) gives "[[]]". The depths used below straddle 128 levels: inside a template the root,
  // the list and the profile already make three, so 125 reaches 128 and 126 reaches 129. Under "x"
  // the root makes one, so 127 and 128 give the same pair.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The profile's closing brace is cut off to make room for one more key, so each text built from
  // this has to add the value and the brace itself.
  const std::string with_template = profile.substr(0, profile.size() - 1) + R"(,"template":)";
  const std::vector<std::string> texts = {
      store_file_to_text(varied_store()),
      R"({"profiles":[)" + profile + "," + profile + R"(],"x":{"profiles":[1]},"subscriptions":[]})",
      R"({"profiles":[)" + profile + R"(],"profiles":[]})",
      R"({"profiles":[)" + profile + R"(,{}]})",
      R"({"profiles":[)" + with_template + nested(125) + "}]}",
      R"({"profiles":[)" + with_template + nested(126) + "}]}",
      R"({"x":)" + nested(127) + "}",
      R"({"x":)" + nested(128) + "}",
      R"({"x":{"a":1,"a":2}})",
      R"({"profiles":[)" + profile + "] ]",
      R"([{"profiles":[]}])",
      R"({"selected":null,"auto_select":true,"version":0})",
  };
  for (const std::string& text : texts) {
    // Shortened because some of these texts are long; the start is enough to tell which one
    // failed.
    SCOPED_TRACE(text.substr(0, 200));
    auto streamed = parse_store_file(text);
    const auto json = parse_json(text);
    auto tree = json ? store_file_from_json(*json) : std::unexpected(json.error());
    // The message is built only on a mismatch, when exactly one side holds an error: if the
    // streamed reader succeeded, the tree reader's error is the one to print.
    ASSERT_EQ(streamed.has_value(), tree.has_value()) << (streamed ? tree.error() : streamed.error()).text();
    if (streamed) {
      EXPECT_EQ(*streamed, *tree);
    }
  }
}

// The identity is what a refresh matches servers by. The address is lowered but the name keeps its
// case, so a change in the name's capitals makes a different identity.
TEST(ProfileIdentity, JoinsKindLowerCaseAddressPortAndName) {
  Profile profile = make_profile("Сервер NL", "NL.Example.COM", 8443);
  EXPECT_EQ(profile_identity(profile), "trojan|nl.example.com|8443|Сервер NL");
  profile.protocol = Vless{"id", std::nullopt, std::nullopt};
  // Lowering covers ASCII letters only: "B" becomes "b" while "Ä" stays as it is.
  profile.address = "ÄB.example";
  EXPECT_EQ(profile_identity(profile), "vless|Äb.example|8443|Сервер NL");
}

// Sets up a refresh: server() makes profiles already stored under the subscription, fresh() makes
// downloaded ones that the merge still has to assign to it.
class MergeTest : public StoreTest {
 protected:
  MergeTest() : subscription_(make_subscription("провайдер")) {}

  Profile server(std::string name, std::string address, std::uint16_t port = 443) {
    return make_profile(std::move(name), std::move(address), port, subscription_.id);
  }
  // A panel's download: new ids, no subscription yet.
  static Profile fresh(std::string name, std::string address, std::uint16_t port = 443) {
    return make_profile(std::move(name), std::move(address), port);
  }

  // Its id is fixed when the fixture is built, so a changed copy of it still refers to the same
  // stored subscription.
  Subscription subscription_;
};

// "NL.example" and "nl.example" have the same identity, so the old id stays while the address is
// taken from the download. The subscription record is likewise replaced at its own index, not
// appended.
TEST_F(MergeTest, SameServersKeepIdsSelectionAndPlace) {
  StoreFile data;
  data.subscriptions = {make_subscription("other"), subscription_};
  data.profiles = {make_profile("own", "own.example"), server("nl", "nl.example"), server("de", "de.example"),
                   make_profile("tail", "tail.example")};
  data.selected = data.profiles[2].id;
  Store store = saved_store(data);

  Subscription refreshed = subscription_;
  refreshed.name = "новое имя";
  ASSERT_TRUE(replace_subscription_profiles(store, refreshed, {fresh("nl", "NL.example"), fresh("de", "de.example")}));
  ASSERT_EQ(store.data().profiles.size(), data.profiles.size());
  for (std::size_t i = 0; i < data.profiles.size(); ++i) EXPECT_EQ(store.data().profiles[i].id, data.profiles[i].id);
  EXPECT_EQ(names(store.data()), names(data));
  EXPECT_EQ(store.data().profiles[1].address, "NL.example");
  EXPECT_EQ(store.data().selected, data.profiles[2].id);
  ASSERT_EQ(store.data().subscriptions.size(), 2u);
  EXPECT_EQ(store.data().subscriptions[1], refreshed);
  EXPECT_EQ(on_disk(), store.data());
}

TEST_F(MergeTest, FreshProfilesTakeThePlaceOfTheOldOnes) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {make_profile("own", "own.example"), server("s1", "s1.example"), make_profile("mid", "mid.example"),
                   server("s2", "s2.example"), make_profile("tail", "tail.example")};
  Store store = saved_store(data);

  // The whole download goes where the first old profile stood. s1 was at index 1, so n1 to n3 fill
  // 1 to 3, s2 disappears from behind "mid", and the profiles of others keep their order.
  ASSERT_TRUE(replace_subscription_profiles(
      store, subscription_, {fresh("n1", "n1.example"), fresh("n2", "n2.example"), fresh("n3", "n3.example")}));
  EXPECT_EQ(names(store.data()), (std::vector<std::string>{"own", "n1", "n2", "n3", "mid", "tail"}));
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(store.data().profiles[i].subscription_id, subscription_.id);

  // The second refresh shrinks three profiles to one, which must close the gap without moving
  // "own", "mid" or "tail".
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, {fresh("only", "only.example")}));
  EXPECT_EQ(names(store.data()), (std::vector<std::string>{"own", "only", "mid", "tail"}));
}

TEST_F(MergeTest, FirstRefreshAppendsProfilesAndSubscription) {
  StoreFile data;
  data.subscriptions = {make_subscription("other")};
  data.profiles = {make_profile("own", "own.example")};
  Store store = saved_store(data);
  std::vector<Profile> download = {fresh("n1", "n1.example"), fresh("n2", "n2.example")};
  // With no old profiles to inherit from, the downloaded ids must be stored unchanged, so they are
  // noted before the merge.
  const auto ids = std::vector<Uuid>{download[0].id, download[1].id};
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, download));
  EXPECT_EQ(names(store.data()), (std::vector<std::string>{"own", "n1", "n2"}));
  EXPECT_EQ(store.data().profiles[1].id, ids[0]);
  EXPECT_EQ(store.data().profiles[2].id, ids[1]);
  ASSERT_EQ(store.data().subscriptions.size(), 2u);
  EXPECT_EQ(store.data().subscriptions[1].id, subscription_.id);
  EXPECT_EQ(store.data().selected, data.profiles[0].id);
}

TEST_F(MergeTest, RenamedSelectedServerKeepsTheSelection) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {server("a", "a.example"), server("nl", "nl.example", 8443)};
  data.selected = data.profiles[1].id;
  Store store = saved_store(data);

  // No entry has the identity of the selected nl at port 8443. The entry with the same name is on
  // port 443 and keeps its own id; the renamed one shares address and port, so it inherits the
  // selected id and the selection follows the server to index 2.
  std::vector<Profile> download = {fresh("a", "a.example"), fresh("nl", "NL.EXAMPLE", 443),
                                   fresh("nl renamed", "nl.Example", 8443)};
  const Uuid other_port_id = download[1].id;
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, download));
  EXPECT_EQ(store.data().profiles[0].id, data.profiles[0].id);
  EXPECT_EQ(store.data().profiles[1].id, other_port_id);
  EXPECT_EQ(store.data().profiles[2].id, data.profiles[1].id);
  EXPECT_EQ(store.data().selected, data.profiles[1].id);
}

TEST_F(MergeTest, VanishedSelectionFallsToTheFirstUsableProfile) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {server("gone", "gone.example"), make_profile("own", "own.example")};
  data.selected = data.profiles[0].id;
  Store store = saved_store(data);
  // Nothing in the download resembles the selected server, so its id is gone. The new block takes
  // index 0 onwards, "info" is a placeholder, and the selection falls to "x" ahead of "own".
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, {fresh("info", "0.0.0.0"), fresh("x", "x.example")}));
  EXPECT_EQ(names(store.data()), (std::vector<std::string>{"info", "x", "own"}));
  EXPECT_EQ(store.data().selected, store.data().profiles[1].id);
}

TEST_F(MergeTest, EachOldIdIsInheritedOnceInOrder) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {server("nl", "nl.example"), server("de", "de.example"), server("nl", "nl.example")};
  Store store = saved_store(data);
  // The old list holds two equal nl entries, at 0 and 2. The first two downloaded ones take those
  // ids in that order, the third finds none left and keeps its own, and de takes the id from index
  // 1.
  std::vector<Profile> download = {fresh("nl", "nl.example"), fresh("nl", "nl.example"), fresh("nl", "nl.example"),
                                   fresh("de", "de.example")};
  const Uuid third_own_id = download[2].id;
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, download));
  EXPECT_EQ(store.data().profiles[0].id, data.profiles[0].id);
  EXPECT_EQ(store.data().profiles[1].id, data.profiles[2].id);
  EXPECT_EQ(store.data().profiles[2].id, third_own_id);
  EXPECT_EQ(store.data().profiles[3].id, data.profiles[1].id);
}

TEST_F(MergeTest, TwoFreshProfilesOfOneOldServerShareNothing) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {server("nl", "nl.example")};
  Store store = saved_store(data);
  // Both entries match the old selected server by identity, and by address and port too. Once the
  // first has taken its id, the second must not get it again, or two profiles would share one id.
  std::vector<Profile> download = {fresh("nl", "nl.example"), fresh("nl", "nl.example")};
  const Uuid second_id = download[1].id;
  ASSERT_TRUE(replace_subscription_profiles(store, subscription_, download));
  EXPECT_EQ(store.data().profiles[0].id, data.profiles[0].id);
  EXPECT_EQ(store.data().profiles[1].id, second_id);
}

TEST_F(MergeTest, SelectionOutsideTheSubscriptionNeverMoves) {
  const Subscription other = make_subscription("other");
  StoreFile data;
  data.subscriptions = {subscription_, other};
  data.profiles = {server("nl", "nl.example"), make_profile("nl", "nl.example", 443, other.id),
                   make_profile("own", "own.example")};
  // Index 1 has the same address and port as the refreshed server but belongs to another
  // subscription, and index 2 to none. Neither id may pass to the renamed profile. Each round
  // builds a new Store from the same data, so the first merge does not affect the second.
  for (const std::size_t selected : {1u, 2u}) {
    data.selected = data.profiles[selected].id;
    Store store(path(), data);
    ASSERT_TRUE(replace_subscription_profiles(store, subscription_, {fresh("renamed", "nl.example")}));
    EXPECT_EQ(store.data().selected, data.profiles[selected].id);
    EXPECT_NE(store.data().profiles[0].id, data.profiles[selected].id);
  }
}

TEST_F(MergeTest, FailedSaveUndoesTheWholeMerge) {
  StoreFile data;
  data.subscriptions = {subscription_};
  data.profiles = {server("nl", "nl.example"), make_profile("own", "own.example")};
  data.selected = data.profiles[0].id;
  Store store = saved_store(data);
  const StoreFile before = store.data();
  Result<void> result;
  {
    const orvane_test::FileSizeLimit refusal(16);  // every write of the file fails
    // The refresh changes the subscription record, the profile list and, as the selected server
    // vanishes, the selection. The failed save has to bring back all of them together.
    Subscription changed = subscription_;
    changed.last_error = "x";
    result = replace_subscription_profiles(store, changed, {fresh("n", "n.example"), fresh("m", "m.example")});
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(store.data(), before);
  EXPECT_EQ(on_disk(), before);
}

}  // namespace
}  // namespace vpn_core
