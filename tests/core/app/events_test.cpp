#include "core/app/events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vpn_core {
namespace {

TEST(EmitEvent, DeliversNameAndPayloadAndIgnoresAFailingOrMissingSink) {
  std::vector<std::string> seen;
  emit_event([&](std::string_view name,
                 std::string_view payload) { seen.push_back(std::string(name) + " " + std::string(payload)); },
             kDownloadEvent, R"({"kind":"xray"})");
  emit_event([](std::string_view, std::string_view) { throw std::runtime_error("closed"); }, kLogEvent, "{}");
  emit_event([](std::string_view, std::string_view) { throw 1; }, kLogEvent, "{}");
  emit_event({}, kStatusEvent, "{}");
  EXPECT_EQ(seen, std::vector<std::string>{R"(vpn://download {"kind":"xray"})"});
}

}  // namespace
}  // namespace vpn_core
