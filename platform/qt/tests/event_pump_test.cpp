#include "platform/qt/core/event_pump.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <vector>

using tarv::qtui::EventPump;

// Only lower bounds on the time are exact; upper ones are generous, the machine is noisy.

TEST(EventPump, RunsEventsUntilTheConditionHolds) {
  bool fired = false;
  QTimer::singleShot(20, [&] { fired = true; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(EventPump(60000).RunUntil([&](int) { return fired; }));
  EXPECT_LT(clock.elapsed(), 30000);
}

TEST(EventPump, EndsAtTheTimeoutWithTheTimeWaited) {
  std::vector<int> seen;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(EventPump(50).RunUntil([&](int elapsed_ms) {
    seen.push_back(elapsed_ms);
    return false;
  }));
  EXPECT_GE(clock.elapsed(), 50);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 50);  // the last round is told the whole wait, never more
}

TEST(EventPump, SleepsNoLongerThanTheTimeLeft) {
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(EventPump(30, 60000).RunUntil([](int) { return false; }));
  EXPECT_LT(clock.elapsed(), 30000);
}

TEST(EventPump, RestartGivesTheWholeTimeoutAgain) {
  QElapsedTimer clock;
  clock.start();
  EventPump pump(100);
  QTimer::singleShot(60, [&] { pump.Restart(); });
  EXPECT_FALSE(pump.RunUntil([](int) { return false; }));
  EXPECT_GE(clock.elapsed(), 160);
}
