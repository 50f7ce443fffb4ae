/*
 * Each LogCapture owns a RecordSink that is attached to the shared log for as long as the capture
 * lives. The sink drops records of other loggers and keeps copies of the rest in the order they
 * arrive, and a test reads them back as whole records or as message texts.
 */
#pragma once
// Collects the diagnostic records of one logger target while a test runs.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/base/log.h"

namespace vpn_core::testing {

struct CapturedRecord {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
};

class RecordSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RecordSink(std::string target) : target_(std::move(target)) {}

  std::vector<CapturedRecord> records() {
    // This is the mutex that base_sink holds while it calls sink_it_, so reading does not race
    // with a thread that is logging. The caller gets a copy taken under the lock.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The name and payload are views that are valid just for this call, so what is kept is copied
    // into strings.
    if (std::string_view(msg.logger_name.data(), msg.logger_name.size()) != target_) return;
    records_.push_back({target_, msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::string target_;
  std::vector<CapturedRecord> records_;
};

// Registers a sink for the target on construction and removes it on destruction.
class LogCapture {
 public:
  explicit LogCapture(std::string target) : sink_(std::make_shared<RecordSink>(std::move(target))) {
    log::add_sink(sink_);
  }
  ~LogCapture() { log::remove_sink(sink_); }
  // A copy would share the sink, and the first of the two to be destroyed would detach it from the
  // log while the other is still in use.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() { return sink_->records(); }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const auto& record : records()) texts.push_back(record.message);
    return texts;
  }

 private:
  std::shared_ptr<RecordSink> sink_;
};

}  // namespace vpn_core::testing
