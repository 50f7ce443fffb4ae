#pragma once
// Collects the diagnostic records written while it lives: of every logger target, or of one.
//
//   LogCapture log("vpn_core::subscription");
//   ...
//   EXPECT_EQ(log.messages(), std::vector<std::string>{"строка подписки пропущена ..."});

#include <spdlog/common.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane_test {

struct CapturedRecord {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();                             // every target
  explicit LogCapture(std::string target);  // only this one
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const;
  std::vector<std::string> messages() const;
  // "<target> <level> <message>", for example "vpn_core::profile warning ...".
  std::vector<std::string> lines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace orvane_test
