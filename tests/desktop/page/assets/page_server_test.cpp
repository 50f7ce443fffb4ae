/*
 * Tests the server that answers page requests from a table of embedded files, using the page build
 * on disk as the reference. Files other than index.html must come back byte for byte. index.html
 * is completed on each request with a policy, script digests and a nonce, so its test picks those
 * values out of the HTML and checks them against each other. The functions that complete the
 * policy and the document are also tried on short strings, and a damaged table shows how faults
 * are reported.
 */
#include "desktop/page/assets/page_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "desktop/page/assets/content_type.h"
#include "desktop/page/assets/embedded_page.h"
#include "desktop/page/assets/subresource_digest.h"
#include "tests/support/lib/files.h"

namespace orvane {
namespace {

using Status = PageResponse::Status;

const std::string kQwebchannel = "\"use strict\"; var QWebChannel = function () {};\n";

// The page build the embedded table was made from.
std::map<std::string, std::string> page_build() {
  std::map<std::string, std::string> files;
  // The tree gives relative paths, and the slash in front turns them into the form of the table's
  // keys.
  for (auto& [relative, bytes] : orvane_test::file_tree(ORVANE_PAGE_BUILD_DIR)) files["/" + relative] = bytes;
  return files;
}

// Returns the first capture group, so the pattern must have one. No match gives an empty string,
// which callers have to rule out where two empty values would compare equal.
std::string first_match(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return {};
  return match[1];
}

class EmbeddedPageServer : public ::testing::Test {
 protected:
  PageServer server{embedded_page(), kQwebchannel};
};

TEST_F(EmbeddedPageServer, EveryFileOfThePageBuildIsServedAsItWasBuilt) {
  const auto files = page_build();
  ASSERT_TRUE(files.contains("/index.html"));
  std::set<std::string> keys;
  for (const EmbeddedFile& file : embedded_page().files) keys.insert(std::string(file.key));
  std::set<std::string> built;
  for (const auto& [key, bytes] : files) built.insert(key);
  // Comparing whole sets catches both a built file that was not embedded and an embedded one that
  // is no longer in the build.
  EXPECT_EQ(keys, built);
  for (const auto& [key, bytes] : files) {
    // Skipped because the served index is filled in and so differs from the built file.
    if (key == "/index.html") continue;
    const PageResponse response = server.serve(key);
    ASSERT_EQ(response.status, Status::Ok) << key;
    EXPECT_TRUE(response.body == bytes) << key;
    EXPECT_EQ(response.content_type, content_type_for(key)) << key;
  }
}

// The extension is looked for in the last path segment only, so the dot in "/assets.d/file" does
// not count. It is compared with case, so ".JS" gets the fallback type.
TEST_F(EmbeddedPageServer, ContentTypesFollowTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-a1.js", "text/javascript"},
      {"/assets/index-a1.css", "text/css"},
      {"/assets/app-icon-a1.svg", "image/svg+xml"},
      {"/assets/font-a1.woff2", "application/octet-stream"},
      {"/assets/noextension", "application/octet-stream"},
      {"/assets.d/file", "application/octet-stream"},
      {"/x.JS", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  for (const EmbeddedFile& file : embedded_page().files) {
    if (file.key.ends_with(".js")) {
      EXPECT_EQ(server.serve(file.key).content_type, "text/javascript");
    }
  }
}

// Paths are matched as they stand: case counts, ".." is not resolved and a folder has no default
// document. The one freedom is a missing leading slash, so "index.html" is found but "index.html/"
// is not.
TEST_F(EmbeddedPageServer, UnknownPathsAreNotFound) {
  for (const char* path : {"/", "", "/index.htm", "/INDEX.HTML", "/assets/", "/assets/../index.html", "/favicon.ico",
                           "index.html/", "/qwebchannel.js/"}) {
    EXPECT_EQ(server.serve(path).status, Status::NotFound) << path;
  }
  EXPECT_EQ(server.serve("index.html").status, Status::Ok);
}

TEST_F(EmbeddedPageServer, QwebchannelIsServedBesideThePage) {
  const PageResponse response = server.serve("/qwebchannel.js");
  ASSERT_EQ(response.status, Status::Ok);
  EXPECT_EQ(response.content_type, "text/javascript");
  EXPECT_EQ(response.body, kQwebchannel);
}

TEST_F(EmbeddedPageServer, IndexCarriesThePolicyWithTheScriptDigestsAndAFreshNonce) {
  const PageResponse first = server.serve("/index.html");
  ASSERT_EQ(first.status, Status::Ok);
  EXPECT_EQ(first.content_type, "text/html");
  const std::string& html = first.body;

  // The rx delimiter is needed because the patterns contain a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::string policy = first_match(html, R"rx(<meta http-equiv="Content-Security-Policy" content="([^"]*)">)rx");
  ASSERT_FALSE(policy.empty()) << html;
  const std::string module_src = first_match(html, R"rx(<script type="module"[^>]* src="([^"]+)")rx");
  const std::string module_integrity =
      first_match(html, R"rx(<script type="module"[^>]* integrity="sha256-([^"]+)")rx");
  const PageResponse module = server.serve(module_src);
  ASSERT_EQ(module.status, Status::Ok) << module_src;
  // A browser refuses a script whose bytes do not match its integrity value. The digest in the
  // page must therefore agree with the body really served, and with the one stored in the table.
  EXPECT_EQ(module_integrity, sha256_base64(module.body));
  EXPECT_EQ(embedded_page().module_script_digest, module_integrity);
  const std::string channel_integrity =
      first_match(html, R"rx(<script defer src="/qwebchannel.js" integrity="sha256-([^"]+)"></script>)rx");
  EXPECT_EQ(channel_integrity, sha256_base64(kQwebchannel));

  const std::string nonce = first_match(html, R"rx(<style nonce="([^"]+)">)rx");
  ASSERT_FALSE(nonce.empty());
  EXPECT_EQ(html.find(style_nonce_placeholder), std::string::npos);
  // The nonce and digests come from the tags of the same document, so equality shows that the
  // policy admits just what the page carries.
  EXPECT_EQ(policy, "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                        "'; img-src 'self' data: asset: http://asset.localhost; script-src 'self' 'sha256-" +
                        module_integrity + "' 'sha256-" + channel_integrity + "'");
  // The policy comes first in <head>, the channel script before the module script.
  EXPECT_LT(html.find("Content-Security-Policy"), html.find("<style"));
  // Deferred and module scripts run in document order, so QWebChannel is defined by the time the
  // module starts.
  EXPECT_LT(html.find("/qwebchannel.js"), html.find("<script type=\"module\""));

  // A second request must get another nonce of the same length, here through the path without its
  // slash.
  const std::string second = first_match(server.serve("index.html").body, R"rx(<style nonce="([^"]+)">)rx");
  EXPECT_NE(second, nonce);
  EXPECT_EQ(second.size(), nonce.size());
}

// An existing script-src gains the digests in place, and a missing one is appended starting from
// 'self'. A missing style-src is not added, so the nonce appears only in the second case. Names
// are compared whole: "style-srcx" is left alone.
TEST(PagePolicy, IsCompletedWhereverTheDirectivesStand) {
  EXPECT_EQ(complete_policy("default-src 'self'", {"AAA"}, "N"), "default-src 'self'; script-src 'self' 'sha256-AAA'");
  EXPECT_EQ(complete_policy("script-src 'self' ;style-src 'self';", {"A", "B"}, "N"),
            "script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'nonce-N'");
  EXPECT_EQ(complete_policy("style-srcx a", {}, "N"), "style-srcx a; script-src 'self'");
}

// The first input lacks a head and the second a module script, and both are refused. The third has
// the two of them and passes without html or body tags.
TEST(PageIndex, ADocumentWithoutHeadOrModuleScriptIsNotCompleted) {
  EXPECT_FALSE(complete_index_html("<html><body><script type=\"module\" src=\"/a.js\"></script>", "p", "n", "d"));
  EXPECT_FALSE(complete_index_html("<html><head></head><body></body></html>", "p", "n", "d"));
  EXPECT_TRUE(complete_index_html("<head><script type=\"module\" src=\"/a.js\"></script></head>", "p", "n", "d"));
}

// Both keys are in the table, but their bytes cannot be turned into a body, so the answer is
// Broken, distinct from NotFound for a key that is absent. The server can still be constructed
// from such a table: the fault shows only when the file is requested.
TEST(PageServerFaults, ABrokenAssetIsRefusedNotServed) {
  static constexpr unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  static constexpr EmbeddedFile files[] = {
      {"/assets/broken.js", garbage, 100},
      {"/index.html", garbage, 10},
  };
  const EmbeddedPage page{files, "digest"};
  const PageServer server(page, kQwebchannel);
  EXPECT_EQ(server.serve("/assets/broken.js").status, Status::Broken);
  EXPECT_EQ(server.serve("/index.html").status, Status::Broken);
  EXPECT_EQ(server.serve("/assets/other.js").status, Status::NotFound);
}

}  // namespace
}  // namespace orvane
