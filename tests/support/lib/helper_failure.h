#pragma once
// For test helpers that return what a test needs (a started child, a parsed file): gtest's ASSERT cannot leave a
// function that returns a value, and an EXPECT followed by a dereference turns a failure into a crash. Such a
// helper calls helper_failed instead, which ends the running test with the reason (gtest reports the exception
// as that test's failure) and lets the other tests run.
//
//   if (!child) helper_failed("cannot start xray: " + child.error().message());

#include <stdexcept>
#include <string>

namespace orvane_test {

[[noreturn]] inline void helper_failed(const std::string& reason) { throw std::runtime_error(reason); }

}  // namespace orvane_test
