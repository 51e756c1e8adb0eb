/*
 * Tests the tick arithmetic on plain durations, the steady ticker in real time and the simulated
 * one with a thread of its own. The real-time cases use lower bounds or a very wide upper one, so
 * that a slow machine does not fail them.
 */
#include "jobs/ticker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pm::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TickScheduleTest, KeepsItsRhythmAndDropsMissedTicksButOne) {
  const struct {
    Duration taken_at, next;
  } steps[] = {
      {seconds(10), seconds(20)},  // on time
      {seconds(25), seconds(30)},  // late: the rhythm stays
      {seconds(57), seconds(60)},  // 30, 40 and 50 fell due: one taken, the others dropped
      {seconds(60), seconds(70)},
  };
  TickSchedule s(Duration(0), seconds(10));
  EXPECT_EQ(s.next(), seconds(10));
  for (const auto& step : steps) {
    s.Take(step.taken_at);
    EXPECT_EQ(s.next(), step.next) << step.taken_at.count();
  }
}

TEST(TickScheduleTest, HugePeriodsNeverOverflow) {
  // Five seconds plus the largest duration is held at the maximum, and Take then leaves it there
  // without calculating.
  TickSchedule s(seconds(5), Duration::max());
  EXPECT_EQ(s.next(), Duration::max());
  s.Take(Duration::max());
  EXPECT_EQ(s.next(), Duration::max());
}

TEST(SteadyTickerTest, FirstTickComesOnePeriodAfterCreation) {
  Signal never;
  const auto start = std::chrono::steady_clock::now();
  auto t = SteadyTicker(milliseconds(40));
  ASSERT_TRUE(t->Next(never));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(40));
  ASSERT_TRUE(t->Next(never));
  // The second tick is due 80 ms after creation even if the first was taken late, as the rhythm
  // counts from the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(80));
}

TEST(SteadyTickerTest, CancellationWakesTheWaitAndWinsOverAPendingTick) {
  Signal cancel;
  auto t = SteadyTicker(std::chrono::hours(1));
  const auto start = std::chrono::steady_clock::now();
  std::thread raiser([&] {
    std::this_thread::sleep_for(milliseconds(20));
    cancel.Raise();
  });
  EXPECT_FALSE(t->Next(cancel));
  raiser.join();
  // Far below the ticker's hour, so only the signal can have ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(5));

  auto due = SteadyTicker(milliseconds(1));
  std::this_thread::sleep_for(milliseconds(5));
  // The tick fell due after 1 ms, yet the signal raised earlier is looked at first.
  EXPECT_FALSE(due->Next(cancel));
}

TEST(ManualTimeTest, TicksFollowTheSimulatedTime) {
  ManualTime time(utils::Time::UnixUTC(1000));
  auto t = time.Tickers()(seconds(60));
  Signal cancel;
  std::vector<utils::Time> ticks;
  std::thread th([&] {
    while (t->Next(cancel)) ticks.push_back(time.Now());
  });
  time.Advance(seconds(59));
  time.WaitIdle();
  // Reading the vector is free of a race here, because after WaitIdle the thread is waiting inside
  // Next.
  EXPECT_TRUE(ticks.empty());
  time.Advance(seconds(1));
  time.WaitIdle();
  time.Advance(seconds(150));  // 120 and 180 fell due: one tick
  time.WaitIdle();
  cancel.Raise();
  th.join();
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0], utils::Time::UnixUTC(1060));
  // The time stands at 59 + 1 + 150 = 210 seconds when the tick is taken, so 1210 is recorded
  // rather than the due time of 1120.
  EXPECT_EQ(ticks[1], utils::Time::UnixUTC(1210));
}

}  // namespace
}  // namespace pm::jobs
