// What the job threads wait on: a cancellation signal, and tickers that
// wake them once per period. Tickers come from a TickerFactory, so tests
// drive the jobs with a ManualTime instead of the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "utils/time.h"

namespace pm::jobs {

using utils::Duration;

// Raised once, from any thread; every waiter sees it.
class Signal {
 public:
  void Raise();
  bool raised() const;
  // Blocks until the signal is raised or `deadline` has passed; true when
  // raised.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;
  void Wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

// The rhythm of a ticker started at `start`: ticks fall due at
// start + k * period (k >= 1). Taking a tick late drops those that fell due
// meanwhile: the next one is the first of the rhythm after the moment it
// was taken, so at most one tick is ever pending.
class TickSchedule {
 public:
  TickSchedule(Duration start, Duration period);  // period > 0
  Duration next() const { return next_; }
  // Takes the pending tick at `now` (now >= next()).
  void Take(Duration now);

 private:
  Duration start_;
  Duration period_;
  Duration next_;
};

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Blocks until the next tick (true) or until `cancel` is raised (false).
  // A raised signal wins over a pending tick.
  virtual bool Next(const Signal& cancel) = 0;
};

// Makes a ticker of `period` (> 0) whose first tick falls due one period
// after the call.
using TickerFactory = std::function<std::unique_ptr<Ticker>(Duration period)>;

// Tickers on the steady clock.
std::unique_ptr<Ticker> SteadyTicker(Duration period);

// Simulated time for tests: a clock that stands still until Advance, and
// tickers that tick on it. Must outlive its tickers.
class ManualTime final : public utils::Clock {
 public:
  explicit ManualTime(utils::Time start) : start_(start) {}

  utils::Time Now() const override;
  TickerFactory Tickers();
  // Moves the time forward; tickers whose tick falls due wake up.
  void Advance(Duration d);
  // Blocks until every ticker waits for a tick not yet due: every run that
  // the time made due has ended.
  void WaitIdle();

 private:
  class ManualTicker;
  struct Waiter {
    bool idle = false;
    std::uint64_t seen = 0;  // the Advance count it last looked at
  };

  const utils::Time start_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Duration elapsed_{0};
  std::uint64_t advances_ = 0;
  std::map<const ManualTicker*, Waiter> waiters_;
};

}  // namespace pm::jobs
