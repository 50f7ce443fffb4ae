/*
 * A private spdlog sink is attached to the program's logging on construction and detached on
 * destruction; in between it stores each record that passes the target filter. The readers work on
 * a copy of that store, so a test may look while other threads go on logging.
 */
#include "tests/support/lib/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "core/base/log.h"

namespace orvane_test {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit Sink(std::optional<std::string> target) : target_(std::move(target)) {}

  std::vector<CapturedRecord> records() {
    // This is the base class's mutex, the one held during sink_it_, so the copy never meets a
    // half-made push_back.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  // Called with the base class's mutex held.
  void sink_it_(const spdlog::details::log_msg& message) override {
    std::string target(message.logger_name.data(), message.logger_name.size());
    if (target_ && target != *target_) return;
    // The message only refers to the logger's text, so name and payload are copied into strings
    // that outlive the call.
    records_.push_back({std::move(target), message.level, std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}

 private:
  std::optional<std::string> target_;
  std::vector<CapturedRecord> records_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>(std::nullopt)) { vpn_core::log::add_sink(sink_); }

LogCapture::LogCapture(std::string target) : sink_(std::make_shared<Sink>(std::move(target))) {
  vpn_core::log::add_sink(sink_);
}

LogCapture::~LogCapture() { vpn_core::log::remove_sink(sink_); }

std::vector<CapturedRecord> LogCapture::records() const { return sink_->records(); }

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> texts;
  // records() returned a copy, so moving the texts out leaves the sink's own records whole.
  for (auto& record : records()) texts.push_back(std::move(record.message));
  return texts;
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> texts;
  for (const auto& record : records()) {
    const auto level = spdlog::level::to_string_view(record.level);
    texts.push_back(record.target + " " + std::string(level.data(), level.size()) + " " + record.message);
  }
  return texts;
}

}  // namespace orvane_test
