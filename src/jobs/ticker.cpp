/*
 * Provides the waiting side of the job threads: a signal that wakes them for shutdown, and two
 * tickers, one on the steady clock and one on simulated time. Both tickers leave the arithmetic to
 * the same schedule and check the signal before the tick. The simulated ticker shares its clock's
 * mutex and reports there whether it is idle, which is what WaitIdle watches.
 */
#include "jobs/ticker.h"

#include <limits>

namespace pm::jobs {
namespace {

constexpr Duration kForever = Duration::max();

// a + b for b >= 0, held at kForever instead of overflowing.
Duration AddSaturated(Duration a, Duration b) { return a > kForever - b ? kForever : a + b; }

Duration SteadyNow() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

class Steady final : public Ticker {
 public:
  explicit Steady(Duration period) : schedule_(SteadyNow(), period) {}

  bool Next(const Signal& cancel) override {
    for (;;) {
      if (cancel.raised()) return false;
      const Duration now = SteadyNow();
      if (now >= schedule_.next()) {
        schedule_.Take(now);
        return true;
      }
      const auto deadline = std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(schedule_.next()));
      // A false result means that the deadline passed; the loop then checks the signal again
      // before it takes the tick.
      if (cancel.WaitUntil(deadline)) return false;
    }
  }

 private:
  TickSchedule schedule_;
};

}  // namespace

void Signal::Raise() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing the
    // flag and going to sleep.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool Signal::raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool Signal::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return raised_; });
}

void Signal::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return raised_; });
}

TickSchedule::TickSchedule(Duration start, Duration period)
    : start_(start), period_(period), next_(AddSaturated(start, period)) {}

void TickSchedule::Take(Duration now) {
  if (next_ == kForever) return;
  // The division counts the whole periods gone by, and one more gives the next tick. With start 0
  // and period 10, a tick taken at 57 gives k = 6 and next 60; taken at exactly 60 it gives 7 and
  // 70.
  const auto k = (now - start_) / period_ + 1;
  // The limit is tested by division because the product itself could overflow.
  next_ = k > (kForever - start_) / period_ ? kForever : start_ + k * period_;
}

std::unique_ptr<Ticker> SteadyTicker(Duration period) { return std::make_unique<Steady>(period); }

class ManualTime::ManualTicker final : public Ticker {
 public:
  // Registration and the reading of the start time share one lock, so no Advance can fall between
  // them.
  ManualTicker(ManualTime& time, Duration period)
      : time_(time), schedule_(Register(time, this), period) {}
  ~ManualTicker() override {
    std::lock_guard lock(time_.mu_);
    time_.waiters_.erase(this);
    time_.cv_.notify_all();
  }

  bool Next(const Signal& cancel) override {
    std::unique_lock lock(time_.mu_);
    // A map reference stays valid while other tickers come and go.
    Waiter& me = time_.waiters_[this];
    for (;;) {
      if (cancel.raised()) {
        me.idle = true;
        me.seen = time_.advances_;
        time_.cv_.notify_all();
        return false;
      }
      if (time_.elapsed_ >= schedule_.next()) {
        schedule_.Take(time_.elapsed_);
        // Marked busy until the thread calls Next again, so WaitIdle also waits for the run that
        // this tick set off.
        me.idle = false;
        return true;
      }
      me.idle = true;
      me.seen = time_.advances_;
      time_.cv_.notify_all();
      // The signal does not know this condition variable: look at it often.
      time_.cv_.wait_for(lock, std::chrono::milliseconds(2));
    }
  }

 private:
  static Duration Register(ManualTime& time, const ManualTicker* self) {
    std::lock_guard lock(time.mu_);
    time.waiters_[self] = Waiter{};
    return time.elapsed_;
  }

  ManualTime& time_;
  TickSchedule schedule_;
};

utils::Time ManualTime::Now() const {
  std::lock_guard lock(mu_);
  return start_.Add(elapsed_);
}

TickerFactory ManualTime::Tickers() {
  return [this](Duration period) -> std::unique_ptr<Ticker> {
    return std::make_unique<ManualTicker>(*this, period);
  };
}

void ManualTime::Advance(Duration d) {
  {
    std::lock_guard lock(mu_);
    elapsed_ += d;
    // The new count makes every earlier idle mark stale, so WaitIdle cannot return before each
    // ticker has looked at the new time.
    ++advances_;
  }
  cv_.notify_all();
}

void ManualTime::WaitIdle() {
  std::unique_lock lock(mu_);
  // A ticker whose thread has not yet called Next counts as busy; with no tickers at all the wait
  // ends at once.
  cv_.wait(lock, [this] {
    for (const auto& [ticker, w] : waiters_) {
      if (!w.idle || w.seen != advances_) return false;
    }
    return true;
  });
}

}  // namespace pm::jobs
