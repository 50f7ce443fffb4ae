/*
 * Checks which strings parse as semantic versions and how parsed versions compare. Parsing accepts
 * the whole string or nothing, and the ordering test relies on it by dereferencing the results
 * directly.
 */
#include "desktop/update/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(SemanticVersion, ReadsOnlyWholeVersions) {
  for (const char* valid : {"0.2.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                            "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0-x-y"}) {
    EXPECT_TRUE(parse_semantic_version(valid)) << valid;
  }
  // Covers leading zeros, empty identifiers, stray characters and overflow: the last major number
  // is 2^64, one more than an unsigned 64-bit integer holds.
  for (const char* invalid : {"",          "1",       "1.2",      "1.2.3.4",    "01.2.3",
                              "1.02.3",    "1.2.03",  "v1.2.3",   " 1.2.3",     "1.2.3 ",
                              "1.2.3-",    "1.2.3+",  "1.2.3-01", "1.2.3-a..b", "1.2.3-../../x",
                              "1.2.3+a/b", "1.2.3-ä", "-1.2.3",   "1.2.-3",     "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(invalid)) << invalid;
  }
  // Each character is allowed here, so the length of 206 is what gets it refused.
  EXPECT_FALSE(parse_semantic_version("1.2.3-" + std::string(200, 'a')));
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next; build metadata takes no part.
  const std::vector<std::string> ascending = {
      "0.2.0",        "0.2.1",         "0.10.0",     "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",       "2.0.0",         "10.0.0",
  };
  // Compares neighbours in both directions. Numeric identifiers go by value, so beta.2 is below
  // beta.11, though as text it would be above.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = *parse_semantic_version(ascending[i]);
    const auto higher = *parse_semantic_version(ascending[i + 1]);
    EXPECT_EQ(compare_versions(lower, higher), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(higher, lower), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare_versions(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace orvane
