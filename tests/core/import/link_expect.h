#pragma once
// Comparing a parsed link with the whole profile it must give. The id is fresh and random, so it is checked for
// being a version 4 UUID and then taken over; the rest must match field for field.

#include <gtest/gtest.h>

#include <string>

#include "core/import/share_link.h"
#include "core/storage/profile.h"
#include "core/storage/record_text.h"

// Expected profiles are written with designated initializers that name only the fields a link sets; g++ 12 warns
// about every member left to its default there.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vpn_core {

inline void expect_profile(const Profile& actual, Profile expected) {
  EXPECT_EQ(actual.id.version(), 4);
  expected.id = actual.id;
  EXPECT_EQ(profile_to_file_text(actual), profile_to_file_text(expected));
  EXPECT_TRUE(actual == expected);
}

// The error's kind and its text, as "ProfileParse: ...".
inline std::string error_summary(const CoreError& error) {
  if (const auto* parse = error.get_if<errors::ProfileParse>()) return "ProfileParse: " + parse->text;
  if (const auto* protocol = error.get_if<errors::UnsupportedProtocol>())
    return "UnsupportedProtocol: " + protocol->text;
  if (const auto* transport = error.get_if<errors::UnsupportedTransport>()) {
    return "UnsupportedTransport: " + transport->text;
  }
  return "other: " + error.diagnostic();
}

inline std::string link_error(std::string_view link) {
  const auto parsed = parse_share_link(link);
  if (parsed) return "parsed: " + parsed->profile.name;
  return error_summary(parsed.error());
}

}  // namespace vpn_core
