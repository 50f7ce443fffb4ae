/*
 * Runs install_core from end to end against a local release host: the listing is fetched, an asset
 * chosen, its digest found, the archive downloaded, checked and unpacked into bin, and the new
 * program asked for its version. Tests publish assets on the host, set the connection status the
 * installer will see, run it, and then compare the returned error or info, the files, the progress
 * events, the log and the requests the host received. The gate that admits one installation at a
 * time must be free again after each outcome. Further tests cover the progress JSON and the
 * configured listing address.
 */
#include "core/connection/core_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <map>

#include "core/connection/core_digest.h"
#include "core/connection/releases_url.h"
#include "platform/core_assets.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/release_host.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/test_archive.h"

namespace vpn_core {
namespace {

using orvane_test::ArchiveEntry;
using orvane_test::file_tree;
using orvane_test::HostedAsset;
using orvane_test::read_text;

// Owner and name go into the listing path as they are: /repos/XTLS/Xray-core/releases/latest.
constexpr std::string_view kXrayRepo = "XTLS/Xray-core";
constexpr std::string_view kSingBoxRepo = "SagerNet/sing-box";
// These names must fit the rule that picks an asset for the running platform; with others the
// installer finds no build in the release.
const std::string kXrayAsset = "Xray-linux-64.zip";
const std::string kSingBoxAsset = "sing-box-1.11.4-linux-amd64.tar.gz";

// The archives carry a program that can really run, because the installer starts the installed
// file to learn its version. It is read once, and the reference stays valid until the process
// ends.
const std::string& fake_core_bytes() {
  static const std::string bytes = read_text(orvane_test::fake_core_binary()).value();
  return bytes;
}

// LICENSE is there to be left out: the tests compare the whole bin folder, so unpacking it would
// show.
std::string xray_zip() {
  return orvane_test::make_zip({{"LICENSE", "license"},
                                {"xray", fake_core_bytes(), ArchiveEntry::Type::File, 0755},
                                {"geoip.dat", "new geoip"},
                                {"geosite.dat", "new geosite"}});
}

std::string singbox_tar_gz() {
  return orvane_test::make_tar_gz(
      {{"sing-box-1.11.4-linux-amd64/", "", ArchiveEntry::Type::Folder, 0755},
       {"sing-box-1.11.4-linux-amd64/LICENSE", "license"},
       {"sing-box-1.11.4-linux-amd64/sing-box", fake_core_bytes(), ArchiveEntry::Type::File, 0755}});
}

// Leaves the digest unset, so an installer that picks this asset has to find a checksum file
// beside it in the release.
HostedAsset without_digest(std::string name, std::string content) {
  HostedAsset asset;
  asset.name = std::move(name);
  asset.content = std::move(content);
  return asset;
}

// The checksum file is tied to its archive by name alone, here Xray-linux-64.zip.dgst for
// Xray-linux-64.zip.
HostedAsset checksum_file(const std::string& archive_name, std::string text) {
  return without_digest(archive_name + ".dgst", std::move(text));
}

Status status_of(ConnectionState state, ConnectionMode mode, std::uint16_t http_port = 0) {
  Status status;
  status.state = std::move(state);
  status.mode = mode;
  status.http_port = http_port;
  return status;
}

// Each test gets its own directory, host, gate and log. The log is subscribed to before any
// installation starts, so its first line is not missed. Events collect over all installations of a
// test, while log lines are removed as they are read.
class InstallCore : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and read status_ when called, so a test changes what the
  // installer sees by assigning status_ before it installs. Calling this again gives an equal
  // context on the same gate, which is how two installations compete.
  CoreInstallContext context() {
    return CoreInstallContext{
        .data_dir = dir_.path(),
        .releases_url = host_.base_url(),
        .http_client = client_,
        .install_gate = gate_,
        .current_status = [this] { return status_; },
        .log = log_,
        .report_progress =
            [this](const DownloadProgress& progress) {
              std::lock_guard lock(events_mutex_);
              events_.push_back(progress);
            },
        // The installed stand-in answers its version probe however loaded the machine.
        .version_probe_limit = orvane_test::kEventLimit,
    };
  }
  Result<CoreInfo> install(CoreKind kind) { return install_core(context(), kind); }
  // Turns the outcome into one string, so a test can compare it with either "succeeded" or an
  // exact message, and a surprise shows its text.
  std::string failure(CoreKind kind) {
    auto result = install(kind);
    return result ? "succeeded" : result.error().message();
  }

  std::vector<DownloadProgress> progress() {
    // Locked because an installation may be running on another thread; the copy can then be
    // examined without the lock.
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    // Empties the subscription without waiting, so a second call gives only lines logged since the
    // first. Each line must come from "app" at Info level, whichever test asks.
    while (auto line = log_receiver_.try_recv()) {
      EXPECT_EQ(line->source, "app");
      EXPECT_EQ(line->level, LogLevel::Info);
      texts.push_back(line->text);
    }
    return texts;
  }

  std::filesystem::path bin() const { return dir_ / "bin"; }

  void publish_good_xray(const std::string& tag = "v25.1.30") {
    host_.publish(std::string(kXrayRepo), tag, {HostedAsset::with_digest(kXrayAsset, xray_zip())});
  }

  // Old files that a refused installation must leave exactly as they are.
  void put_old_files() {
    // No geosite.dat is written, so a refused installation that still unpacked one would change
    // the tree and be noticed.
    std::filesystem::create_directories(bin());
    orvane_test::write_text(bin() / "xray", "old xray");
    orvane_test::write_text(bin() / "geoip.dat", "old geoip");
    orvane_test::write_text(bin() / "sing-box", "old sing-box");
  }

  orvane_test::TempDir dir_;
  orvane_test::ReleaseHost host_;
  // The 150 MiB archives of the size-limit tests take longer than the default whole-request limit on a busy
  // machine running the sanitizer build.
  HttpClient client_ = build_http_client(HttpClientOptions{.request_limit = std::chrono::minutes(5)}).value();
  Gate gate_;
  Status status_;
  LogChannel log_ = make_log_channel();
  LogReceiver log_receiver_ = log_.subscribe();
  // Guards events_, which the installing thread fills and the test thread reads.
  std::mutex events_mutex_;
  std::vector<DownloadProgress> events_;
};

// Resolving, downloading steps of at least 256 KiB ending at the total, verifying, installing.
void expect_progress_in_order(const std::vector<DownloadProgress>& events, CoreKind kind, std::uint64_t size) {
  // Four is the least possible: resolving, one downloading event, verifying and installing. A
  // failed ASSERT returns from this helper only, not from the calling test.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), (DownloadProgress{kind, DownloadStage::Resolving, 0, std::nullopt}));
  EXPECT_EQ(events[events.size() - 2], (DownloadProgress{kind, DownloadStage::Verifying, size, size}));
  EXPECT_EQ(events.back(), (DownloadProgress{kind, DownloadStage::Installing, size, size}));
  std::uint64_t previous = 0;
  // Covers everything between the first event and the last two, which are checked above. Written
  // as i + 2 < size so that nothing is subtracted from an unsigned size.
  for (std::size_t i = 1; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i].stage, DownloadStage::Downloading);
    EXPECT_EQ(events[i].kind, kind);
    EXPECT_EQ(events[i].total, size);
    // Only the last downloading event may be shorter than a step. With steps of 262144 bytes, an
    // archive of 600000 could report 262144, 524288 and 600000, the last adding 75712. The upper
    // bound catches a report that came a whole step late.
    if (events[i].received != size) {
      EXPECT_GE(events[i].received - previous, kProgressStep) << i;
      EXPECT_LT(events[i].received - previous, 2 * kProgressStep) << i;
    }
    // Strictly growing, so the total is not reported twice when the size is an exact multiple of
    // the step.
    EXPECT_GT(events[i].received, previous);
    previous = events[i].received;
  }
  EXPECT_EQ(previous, size);
}

// The checksum file comes first and holds no usable digest, and builds for other platforms
// surround the right one. Success therefore needs the asset to be chosen by name and the listing's
// own digest to be preferred.
TEST_F(InstallCore, XrayFromTheReleaseListing) {
  const std::string archive = xray_zip();
  host_.publish(std::string(kXrayRepo), "v25.1.30",
                {checksum_file(kXrayAsset, "SHA256 = 00"), without_digest("Xray-linux-arm64-v8a.zip", "arm"),
                 HostedAsset::with_digest(kXrayAsset, archive), without_digest("Xray-windows-64.zip", "win")});
  auto info = install(CoreKind::Xray);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, (CoreInfo{CoreKind::Xray, true, "25.1.30", path_text(bin() / "xray")}));

  EXPECT_EQ(file_tree(bin()),
            (std::map<std::string, std::string>{
                {"xray", fake_core_bytes()}, {"geoip.dat", "new geoip"}, {"geosite.dat", "new geosite"}}));
  struct stat info_of_exe {};
  ASSERT_EQ(::stat((bin() / "xray").c_str(), &info_of_exe), 0);
  // The mask keeps the set-id and sticky bits as well, so those must be clear too.
  EXPECT_EQ(info_of_exe.st_mode & 07777, 0755u);

  EXPECT_EQ(log_texts(), (std::vector<std::string>{"загрузка Xray с GitHub…",
                                                   "Xray 25.1.30 установлен, контрольная сумма совпала"}));
  expect_progress_in_order(progress(), CoreKind::Xray, archive.size());

  const auto listing = host_.requests_to("/repos/");
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].method, "GET");
  EXPECT_EQ(listing[0].target, "/repos/XTLS/Xray-core/releases/latest");
  EXPECT_EQ(listing[0].header("accept"), "application/vnd.github+json");
  EXPECT_EQ(listing[0].header("x-github-api-version"), "2022-11-28");
  EXPECT_EQ(listing[0].header("user-agent"), "Orvane/0.2.0");
  // Only the archive was fetched: the digest came from the listing.
  const auto downloads = host_.requests_to("/download/");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].target, "/download/" + kXrayAsset);
  EXPECT_FALSE(gate_.is_held());
}

// All leading v characters are dropped from the tag, so "vv1.11.4" is logged as 1.11.4. Of the
// assets, the arm64 one does not fit, and sing-box-9-linux-amd64.tar.gz fits but comes later, so
// the first match is taken.
TEST_F(InstallCore, SingBoxFromATarGzWithTheExecutableInAFolder) {
  const std::string archive = singbox_tar_gz();
  host_.publish(
      std::string(kSingBoxRepo), "vv1.11.4",
      {without_digest("sing-box-1.11.4-linux-arm64.tar.gz", "arm"), HostedAsset::with_digest(kSingBoxAsset, archive),
       without_digest("sing-box-1.11.4-linux-amd64-glibc.tar.gz", "later"),
       without_digest("sing-box-9-linux-amd64.tar.gz", "later match")});
  put_old_files();
  auto info = install(CoreKind::SingBox);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, (CoreInfo{CoreKind::SingBox, true, "1.11.4", path_text(bin() / "sing-box")}));
  // Only the installed core's own file is replaced; the old files of the other core stay
  // untouched.
  EXPECT_EQ(file_tree(bin()), (std::map<std::string, std::string>{
                                  {"xray", "old xray"}, {"geoip.dat", "old geoip"}, {"sing-box", fake_core_bytes()}}));
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"загрузка sing-box с GitHub…",
                                                   "sing-box 1.11.4 установлен, контрольная сумма совпала"}));
  expect_progress_in_order(progress(), CoreKind::SingBox, archive.size());
  EXPECT_EQ(host_.requests_to("/repos/").at(0).target, "/repos/SagerNet/sing-box/releases/latest");
}

TEST_F(InstallCore, TheAnswerCarriesTheProbedVersionNotTheTag) {
  publish_good_xray("v9.9.9");
  orvane_test::ScopedEnvironment version("FAKE_CORE_VERSION_LINE", "Xray v1.8.4 (Xray, Penetrates Everything.)");
  auto info = install(CoreKind::Xray);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "1.8.4");
  // The log line is built from the release tag, while the returned info has the probed version, so
  // the two can differ.
  EXPECT_EQ(log_texts().back(), "Xray 9.9.9 установлен, контрольная сумма совпала");
}

TEST_F(InstallCore, AZeroSizeGivesEventsWithoutATotal) {
  HostedAsset asset = HostedAsset::with_digest(kXrayAsset, xray_zip());
  // A declared size of zero is treated as unknown, not as an empty archive: the installation goes
  // on, events have no total, and the received count still reaches the real size.
  asset.declared_size = 0;
  host_.publish(std::string(kXrayRepo), "v1", {asset});
  ASSERT_TRUE(install(CoreKind::Xray));
  const auto events = progress();
  ASSERT_GE(events.size(), 4u);
  for (const auto& event : events) EXPECT_EQ(event.total, std::nullopt);
  EXPECT_EQ(events.back().received, asset.content.size());
}

TEST_F(InstallCore, ARedirectToTheArchiveIsFollowed) {
  HostedAsset asset = HostedAsset::with_digest(kXrayAsset, xray_zip());
  asset.redirect = true;
  host_.publish(std::string(kXrayRepo), "v25.1.30", {asset});
  auto info = install(CoreKind::Xray);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(host_.requests_to("/redirect/").size(), 1u);
  EXPECT_EQ(host_.requests_to("/download/").size(), 1u);
  EXPECT_EQ(read_text(bin() / "xray"), fake_core_bytes());
}

// The digest field is used when it parses; otherwise the archive's own checksum file is fetched.
// With neither, the installation is refused. A checksum file that is listed but cannot be fetched
// gives the network error instead of the message about a missing checksum.
TEST_F(InstallCore, DigestSources) {
  const std::string archive = xray_zip();
  const std::string digest = sha256_hex(std::string_view(archive));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::string no_checksum =
      "загрузка ядра: для архива нет опубликованной контрольной суммы — установка небезопасна и отменена";

  // An absent digest field and an explicit null are separate inputs, hence digest_null beside the
  // optional; both lead to the checksum file.
  struct Case {
    std::string name;
    std::optional<std::string> digest_field;
    bool digest_null = false;
    std::optional<HostedAsset> checksum;
    std::string failure;  // empty: installs
  };
  HostedAsset missing_dgst = checksum_file(kXrayAsset, "");
  missing_dgst.status = 404;
  // The text appended next is 77 bytes: a newline, 11 for "SHA2-256 = ", 64 digits and a newline.
  // The filler line has no equals sign, so the parser passes over it and must read to the very end
  // to find the digest.
  std::string at_limit(kMaxChecksumFileBytes - 77, '#');
  at_limit += "\nSHA2-256 = " + digest + "\n";
  // Guards the sum above: if the appended line changes length, the two limit cases would no longer
  // sit on either side of the boundary.
  ASSERT_EQ(at_limit.size(), kMaxChecksumFileBytes);
  const std::vector<Case> cases = {
      {"upper-case digest field", "sha256:" + upper, false, std::nullopt, ""},
      {"checksum file with SHA1 and SHA2-256 lines", std::nullopt, false,
       checksum_file(kXrayAsset, "MD5= 1\nSHA1 = " + sha1 + "\nSHA2-256 = " + digest + "\n"), ""},
      {"null digest and a plain SHA256 line", std::nullopt, true,
       checksum_file(kXrayAsset, "SHA256=" + digest + "\r\n"), ""},
      {"unparsable digest falls back to the file", "sha256: " + digest, false,
       checksum_file(kXrayAsset, "SHA256 = " + digest), ""},
      {"checksum file exactly at its limit", std::nullopt, false, checksum_file(kXrayAsset, at_limit), ""},
      {"no digest and no checksum file", std::nullopt, false, std::nullopt, no_checksum},
      {"checksum file of another archive", std::nullopt, false,
       checksum_file("Xray-linux-32.zip", "SHA256 = " + digest), no_checksum},
      {"checksum file with 63 digits", std::nullopt, false, checksum_file(kXrayAsset, "SHA256 = " + digest.substr(1)),
       no_checksum},
      {"checksum file missing on the host", std::nullopt, false, missing_dgst, "ошибка сети: сервер ответил кодом 404"},
      {"checksum file over its limit", std::nullopt, false, checksum_file(kXrayAsset, at_limit + "#"),
       "ошибка сети: ответ сервера больше допустимых 64 КБ"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Starts every case from the same old files, since an earlier successful case has replaced
    // them.
    std::filesystem::remove_all(bin());
    put_old_files();
    const auto before = file_tree(bin());
    HostedAsset asset = without_digest(kXrayAsset, archive);
    asset.digest = item.digest_field;
    asset.digest_null = item.digest_null;
    std::vector<HostedAsset> assets;
    // The checksum file is listed before the archive, so taking simply the first asset would not
    // work.
    if (item.checksum) assets.push_back(*item.checksum);
    assets.push_back(asset);
    host_.publish(std::string(kXrayRepo), "v25.1.30", assets);
    const std::string result = failure(CoreKind::Xray);
    if (item.failure.empty()) {
      EXPECT_EQ(result, "succeeded");
      EXPECT_EQ(read_text(bin() / "xray"), fake_core_bytes());
    } else {
      EXPECT_EQ(result, item.failure);
      // Each refusal must come before anything is written: the same files with the same contents,
      // and no new one.
      EXPECT_EQ(file_tree(bin()), before);
    }
    EXPECT_FALSE(gate_.is_held());
  }
}

TEST_F(InstallCore, AWrongDigestRefusesAndLeavesBinUnchanged) {
  put_old_files();
  const auto before = file_tree(bin());
  HostedAsset asset = HostedAsset::with_digest(kXrayAsset, xray_zip());
  // Well formed but of other content, so it parses and the refusal comes from comparing hashes,
  // not from a missing checksum.
  asset.digest = "sha256:" + sha256_hex(std::string_view("something else"));
  host_.publish(std::string(kXrayRepo), "v25.1.30", {asset});
  EXPECT_EQ(failure(CoreKind::Xray),
            "контрольная сумма «" + kXrayAsset + "» не совпала — файл повреждён или подменён, установка отменена");
  EXPECT_EQ(file_tree(bin()), before);
  // The archive was downloaded and checked; no Installing event followed.
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().stage, DownloadStage::Verifying);
  // Only the opening line is logged; the error itself reaches the caller through the result.
  EXPECT_EQ(log_texts(), std::vector<std::string>{"загрузка Xray с GitHub…"});
}

TEST_F(InstallCore, ListingFailures) {
  const std::string rate = "загрузка ядра: GitHub временно ограничил число запросов — попробуйте через час";
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string failure;
  };
  // Only code 200 is read as a listing, so even 203 with a plausible body is refused. Asset names
  // are matched with case: xray-linux-64.zip is not the wanted build. The oversized entry declares
  // 157286401 bytes, one more than 150 * 1024 * 1024 = 157286400.
  const std::vector<Case> cases = {
      {"forbidden", 403, R"({"message":"API rate limit exceeded"})", rate},
      {"too many requests", 429, "", rate},
      {"not found", 404, R"({"message":"Not Found"})", "загрузка ядра: GitHub ответил кодом 404"},
      {"other success code", 203, R"({"tag_name":"v1","assets":[]})", "загрузка ядра: GitHub ответил кодом 203"},
      {"server error", 502, "bad gateway", "загрузка ядра: GitHub ответил кодом 502"},
      {"not JSON", 200, "<html>", "загрузка ядра: не удалось прочитать ответ GitHub: "},
      {"no tag", 200, R"({"assets":[]})", "загрузка ядра: не удалось прочитать ответ GitHub: missing field `tag_name`"},
      {"asset without a URL", 200, R"({"tag_name":"v1","assets":[{"name":"Xray-linux-64.zip","size":1}]})",
       "загрузка ядра: не удалось прочитать ответ GitHub: missing field `browser_download_url`"},
      {"no matching asset", 200,
       R"({"tag_name":"v25.1.30","assets":[{"name":"xray-linux-64.zip","browser_download_url":"http://127.0.0.1:1/x","size":1}]})",
       "загрузка ядра: в релизе v25.1.30 нет сборки для " + std::string(platform::core_build_label())},
      {"declared size one byte over the limit", 200,
       R"({"tag_name":"v1","assets":[{"name":"Xray-linux-64.zip","browser_download_url":"http://127.0.0.1:1/x","size":157286401}]})",
       "загрузка ядра: архив Xray-linux-64.zip подозрительно большой — установка отменена"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    host_.answer_listing(std::string(kXrayRepo), item.status, item.body);
    const std::string result = failure(CoreKind::Xray);
    EXPECT_TRUE(result.starts_with(item.failure)) << result;
    // That message ends with the JSON parser's own description, so only its beginning is fixed
    // here; the others must match in full.
    if (item.name != "not JSON") {
      EXPECT_EQ(result, item.failure);
    }
    EXPECT_FALSE(std::filesystem::exists(bin()));
    EXPECT_FALSE(gate_.is_held());
  }
  // Holds for the whole table: each of these failures, the declared size included, is settled from
  // the listing before a download is requested.
  EXPECT_TRUE(host_.requests_to("/download/").empty());
}

TEST_F(InstallCore, AnUnreachableListingIsANetworkError) {
  // The local variable hides the fixture's method of the same name, hence this->. It is a copy of
  // the context in which only the listing address is changed.
  auto context = this->context();
  // Has to outlive the installation, as its port is the one the request must fail to reach.
  const orvane_test::ClosedPort closed;
  context.releases_url = "http://127.0.0.1:" + std::to_string(closed.port());
  auto result = install_core(context, CoreKind::Xray);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("ошибка сети: не удалось установить соединение"))
      << result.error().message();
}

// Three stages fail in turn: the download itself, then an archive without the program, then bytes
// that are no archive. The last two have correct digests, so they pass the checksum and fail while
// unpacking.
TEST_F(InstallCore, ArchiveDownloadFailures) {
  HostedAsset broken = HostedAsset::with_digest(kXrayAsset, xray_zip());
  broken.status = 500;
  host_.publish(std::string(kXrayRepo), "v1", {broken});
  EXPECT_EQ(failure(CoreKind::Xray), "ошибка сети: сервер ответил кодом 500");

  HostedAsset no_exe = HostedAsset::with_digest(kXrayAsset, orvane_test::make_zip({{"geoip.dat", "g"}}));
  host_.publish(std::string(kXrayRepo), "v1", {no_exe});
  EXPECT_EQ(failure(CoreKind::Xray), "загрузка ядра: в архиве нет файла xray");
  // The archive did contain geoip.dat, so its absence shows that nothing is unpacked when the
  // program is missing.
  EXPECT_FALSE(std::filesystem::exists(bin() / "geoip.dat"));

  HostedAsset not_zip = HostedAsset::with_digest(kXrayAsset, "this is not a zip archive");
  host_.publish(std::string(kXrayRepo), "v1", {not_zip});
  EXPECT_TRUE(failure(CoreKind::Xray).starts_with("загрузка ядра: архив повреждён: "));
}

TEST_F(InstallCore, EntriesThatTryToLeaveBinStayInside) {
  const std::string archive = orvane_test::make_zip({
      {"../xray", "escaping", ArchiveEntry::Type::File, 0755},
      {"/tmp/geoip.dat", "absolute"},
      {"../../geosite.dat", "far"},
      {"Xray-linux-64/XRAY", fake_core_bytes(), ArchiveEntry::Type::File, 0755},
  });
  host_.publish(std::string(kXrayRepo), "v1", {HostedAsset::with_digest(kXrayAsset, archive)});
  // The text "escaping" ends up as bin/xray and cannot report a version, yet the installation
  // succeeds: a fruitless version probe does not make it fail.
  ASSERT_EQ(failure(CoreKind::Xray), "succeeded");
  // "../xray" comes first, so it is the one taken, but only ever as bin/xray.
  EXPECT_EQ(file_tree(dir_.path()),
            (std::map<std::string, std::string>{
                {"bin/xray", "escaping"}, {"bin/geoip.dat", "absolute"}, {"bin/geosite.dat", "far"}}));
}

// The body cap: a 150 MiB archive passes it (and then fails its digest), one byte more fails while downloading.
TEST_F(InstallCore, AnArchiveOfExactlyTheLimitIsAccepted) {
  HostedAsset asset;
  asset.name = kXrayAsset;
  // The host generates a body of this size, so the test needs no archive of its own. The body is
  // no core archive, and the digest check stops the installation before unpacking would matter.
  asset.generated_size = kMaxArchiveBytes;
  // Sixty-four digits, so the field parses and the hash comparison is reached; the mismatch
  // message then proves that the whole body was accepted.
  asset.digest = "sha256:" + std::string(64, '0');
  host_.publish(std::string(kXrayRepo), "v1", {asset});
  EXPECT_EQ(failure(CoreKind::Xray),
            "контрольная сумма «" + kXrayAsset + "» не совпала — файл повреждён или подменён, установка отменена");
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            (DownloadProgress{CoreKind::Xray, DownloadStage::Verifying, kMaxArchiveBytes, kMaxArchiveBytes}));
}

TEST_F(InstallCore, OneByteOverTheLimitFailsWhileDownloading) {
  // Both ways of sending the body are needed. With a length the excess can be known from the
  // header, while a chunked body announces no size and shows it only as bytes are counted.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    HostedAsset asset;
    asset.name = kXrayAsset;
    asset.generated_size = kMaxArchiveBytes + 1;
    asset.declared_size = kMaxArchiveBytes;  // the listing claims a size within the limit
    asset.chunked = chunked;
    asset.digest = "sha256:" + std::string(64, '0');
    host_.publish(std::string(kXrayRepo), "v1", {asset});
    EXPECT_EQ(failure(CoreKind::Xray), "ошибка сети: ответ сервера больше допустимых 150 МБ");
    EXPECT_FALSE(gate_.is_held());
  }
}

// The first installation is stopped in the middle by the host, which holds back the archive, so
// the gate is surely taken while the others try.
TEST_F(InstallCore, ASecondInstallationFailsAtOnceAndTheFirstGoesOn) {
  HostedAsset asset = HostedAsset::with_digest(kXrayAsset, xray_zip());
  asset.hold = true;
  host_.publish(std::string(kXrayRepo), "v25.1.30", {asset});
  host_.publish(std::string(kSingBoxRepo), "v1.11.4", {HostedAsset::with_digest(kSingBoxAsset, singbox_tar_gz())});

  // The launch policy matters: without it the call may be deferred until get(), and the wait below
  // would see no request.
  auto first = std::async(std::launch::async, [this] { return install(CoreKind::Xray); });
  // A request for the archive means the first installation has passed the gate and is now waiting
  // for the host.
  ASSERT_TRUE(orvane_test::eventually([&] { return !host_.requests_to("/download/").empty(); }))
      << "the first installation never asked for its archive";

  // Refused while the first is still held at the host: the second waited for nothing.
  for (CoreKind kind : {CoreKind::Xray, CoreKind::SingBox}) {
    // The gate is shared by both kinds, so a sing-box installation is turned away by an Xray one
    // as well.
    EXPECT_EQ(failure(kind), "загрузка ядра: ядро уже загружается");
  }
  // A wait of zero only asks for the state: timeout means the first installation is still running
  // and was not disturbed.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The single listing request belongs to the first installation; the refused ones sent nothing.
  EXPECT_EQ(host_.requests_to("/repos/").size(), 1u);

  host_.release_held();
  auto info = first.get();
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "25.1.30");
  EXPECT_FALSE(gate_.is_held());
  // Once it is done, the next installation is admitted.
  EXPECT_EQ(failure(CoreKind::SingBox), "succeeded");
}

// Xray counts as in use while connecting, connected or disconnecting in either mode, sing-box only
// when the mode is Tun. Failed and disconnected leave both free to be replaced.
TEST_F(InstallCore, CoresInUseAreNotReplaced) {
  publish_good_xray();
  host_.publish(std::string(kSingBoxRepo), "v1.11.4", {HostedAsset::with_digest(kSingBoxAsset, singbox_tar_gz())});
  const std::string xray_busy = "загрузка ядра: Xray сейчас запущен — отключитесь от VPN и повторите";
  const std::string singbox_busy = "загрузка ядра: sing-box сейчас запущен — отключитесь от VPN и повторите";
  struct Case {
    CoreKind kind;
    ConnectionState state;
    ConnectionMode mode;
    std::string failure;  // empty: installs without a proxy
  };
  const std::vector<Case> cases = {
      {CoreKind::Xray, ConnectionState::connecting(), ConnectionMode::Proxy, xray_busy},
      {CoreKind::Xray, ConnectionState::connected(), ConnectionMode::Proxy, xray_busy},
      {CoreKind::Xray, ConnectionState::disconnecting(), ConnectionMode::Tun, xray_busy},
      {CoreKind::Xray, ConnectionState::connected(), ConnectionMode::Tun, xray_busy},
      {CoreKind::Xray, ConnectionState::failed("x"), ConnectionMode::Tun, ""},
      {CoreKind::Xray, ConnectionState::disconnected(), ConnectionMode::Proxy, ""},
      {CoreKind::SingBox, ConnectionState::connected(), ConnectionMode::Tun, singbox_busy},
      {CoreKind::SingBox, ConnectionState::connecting(), ConnectionMode::Tun, singbox_busy},
      {CoreKind::SingBox, ConnectionState::disconnecting(), ConnectionMode::Tun, singbox_busy},
      {CoreKind::SingBox, ConnectionState::connecting(), ConnectionMode::Proxy, ""},
      {CoreKind::SingBox, ConnectionState::disconnecting(), ConnectionMode::Proxy, ""},
      {CoreKind::SingBox, ConnectionState::failed("x"), ConnectionMode::Tun, ""},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(core_kind_text(item.kind)) + " " + std::to_string(static_cast<int>(item.state.kind)) +
                 " " + std::to_string(static_cast<int>(item.mode)));
    // A proxy port nothing listens on: a client that used it could not reach the host.
    const orvane_test::ClosedPort closed;
    // The closed port is set for the installing cases as well, so their success shows that they
    // reached the host directly, even while connecting or disconnecting in Proxy mode.
    status_ = status_of(item.state, item.mode, closed.port());
    const std::size_t requests_before = host_.requests().size();
    const std::string result = failure(item.kind);
    if (item.failure.empty()) {
      EXPECT_EQ(result, "succeeded");
    } else {
      EXPECT_EQ(result, item.failure);
      EXPECT_EQ(host_.requests().size(), requests_before);  // refused before any request
    }
    EXPECT_FALSE(gate_.is_held());
  }
}

// Sing-box can be replaced while Xray serves a Proxy connection, and the download then goes
// through that connection's HTTP port. The first half shows it fails without a listener there; the
// second runs a real listener and counts the connections it relayed.
TEST_F(InstallCore, SingBoxWhileConnectedInProxyModeGoesThroughTheTunnel) {
  host_.publish(std::string(kSingBoxRepo), "v1.11.4", {HostedAsset::with_digest(kSingBoxAsset, singbox_tar_gz())});

  // Without a working inbound the download cannot happen: the proxy really is used.
  const orvane_test::ClosedPort closed;
  status_ = status_of(ConnectionState::connected(), ConnectionMode::Proxy, closed.port());
  EXPECT_TRUE(failure(CoreKind::SingBox).starts_with("ошибка сети: не удалось установить соединение"));
  // Nothing reached the host, so there is no silent fall back to a direct connection.
  EXPECT_TRUE(host_.requests().empty());

  // The stand-in Xray core with an HTTP inbound carries the traffic.
  const orvane_test::ReservedPort http_reservation;
  const std::uint16_t http_port = http_reservation.port();
  // The relaying core lives in a directory of its own, apart from the data directory the installer
  // writes to.
  orvane_test::TempDir core_dir;
  orvane_test::install_fake_core(core_dir / "xray");
  orvane_test::write_text(core_dir / "xray.json",
                          R"({"inbounds":[{"tag":"http-in","protocol":"http","listen":"127.0.0.1","port":)" +
                              std::to_string(http_port) + R"(}],"outbounds":[{"tag":"proxy"}]})");
  auto core = platform::ChildProcess::spawn(
      {core_dir / "xray", {"run", "-c", (core_dir / "xray.json").string()}, core_dir.path(), {}});
  ASSERT_TRUE(core) << core.error().message();
  // Taken right after the start and read only after the kill, when the pipe holds all that the
  // core printed.
  auto output = core->take_stdout();
  ASSERT_TRUE(output);
  // The process may run for a while before its port opens; installing earlier would fail just like
  // the closed port above.
  ASSERT_TRUE(orvane_test::eventually([&] {
    return platform::loopback_port_accepts(http_port, std::chrono::milliseconds(200));
  })) << "the stand-in Xray never listened";

  status_ = status_of(ConnectionState::connected(), ConnectionMode::Proxy, http_port);
  auto info = install(CoreKind::SingBox);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "1.11.4");

  // Ending the process closes its side of the pipe, so the reading loop below comes to an end
  // instead of waiting for more lines.
  ASSERT_TRUE(core->kill());
  std::string lines, line;
  std::error_code error;
  while (output->read_line(line, {}, error) == platform::PipeReader::Outcome::Line) lines += line;
  const std::string relayed = "proxy/http: TCP Connect request to tcp:127.0.0.1:" + std::to_string(host_.port());
  std::size_t count = 0;
  // Counts occurrences in the joined output; starting again at at + 1 moves past the match just
  // found.
  for (std::size_t at = lines.find(relayed); at != std::string::npos; at = lines.find(relayed, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << lines;  // the listing and the archive
}

// An unknown total is written as null, so it cannot be mistaken for a total of zero, and the key
// is present either way.
TEST(DownloadProgressJson, KeysInOrderAndAnUnknownTotalIsNull) {
  EXPECT_EQ(to_compact_json(download_progress_json({CoreKind::SingBox, DownloadStage::Downloading, 262144, 1000000})),
            R"({"kind":"sing-box","stage":"downloading","received":262144,"total":1000000})");
  EXPECT_EQ(to_compact_json(download_progress_json({CoreKind::Xray, DownloadStage::Resolving, 0, std::nullopt})),
            R"({"kind":"xray","stage":"resolving","received":0,"total":null})");
}

TEST(ConfiguredReleasesUrl, DefaultAndVariable) {
  {
    // Removes the variable even if the surrounding environment sets it. The inner block ends this
    // before the second half sets its own value.
    orvane_test::ScopedEnvironment unset("ORVANE_RELEASES_URL", std::nullopt);
    EXPECT_EQ(configured_releases_url(), "https://api.github.com");
  }
  orvane_test::ScopedEnvironment set("ORVANE_RELEASES_URL", "http://127.0.0.1:9");
  EXPECT_EQ(configured_releases_url(), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace vpn_core
