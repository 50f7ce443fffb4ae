#pragma once
// A stand-in for the system resolver: answers from a fixed table (never from the machine's DNS), optionally after
// a delay, and counts how many lookups run at the same time.
//
//   StandInResolver names({{"vpn.test", {"::1", "127.0.0.1"}}}, std::chrono::milliseconds(100));
//   probe_servers(targets, limit, names.resolver());
//
// Delayed lookups sleep until their delay passes or the object is destroyed, so an abandoned lookup never
// outlives a test by long.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/connection/profile_checks.h"

namespace orvane_test {

class StandInResolver {
 public:
  using Answers = std::map<std::string, std::vector<std::string>>;

  // A name not in the table fails with "Name or service not known".
  explicit StandInResolver(Answers answers, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~StandInResolver();
  StandInResolver(const StandInResolver&) = delete;
  StandInResolver& operator=(const StandInResolver&) = delete;

  // Shares this object's state; usable after this object is gone (it then answers without delay).
  vpn_core::HostResolver resolver() const;

  int calls() const;
  // The largest number of lookups that were in progress at one moment.
  int most_at_once() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvane_test
