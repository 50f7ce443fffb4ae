#pragma once
// Gate: a lock with one permit that may be held across waits and handed between scopes. Unlike std::mutex it
// can be tried, awaited with a time limit and a stop token, and released from another thread than the acquirer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace vpn_core {

class Gate {
 public:
  // Holds the gate's permit until destroyed or released. Movable; the gate must outlive it.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
      }
      return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    // Gives the permit back early; later calls do nothing.
    void release();

   private:
    friend class Gate;
    explicit Permit(Gate* gate) : gate_(gate) {}
    Gate* gate_;
  };

  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  std::optional<Permit> try_acquire();
  // Waits for the permit up to the time limit; nothing when the limit passed or a stop was requested before the
  // permit came free.
  std::optional<Permit> acquire(std::chrono::milliseconds limit, std::stop_token stop = {});

  bool is_held() const;
  // Threads waiting in acquire() at this moment: lets a test know that a call has reached the gate.
  std::size_t waiting() const;

 private:
  void give_back();

  mutable std::mutex mutex_;
  std::condition_variable_any released_;
  bool held_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace vpn_core
