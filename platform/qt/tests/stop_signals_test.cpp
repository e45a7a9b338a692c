#include "platform/qt/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <optional>

#include "platform/qt/core/event_pump.h"

namespace {

using tarv::qtui::StopSignals;

// Each end is counted and quits the main loop.
void CountEnds(StopSignals& stop, int& ends) {
  stop.Watch([&ends] {
    ++ends;
    QApplication::quit();
  });
}

// SIGTERM to this thread, the one that watches, once the box shown next is up.
void TerminateInTheBox() {
  QTimer::singleShot(0, [] { pthread_kill(pthread_self(), SIGTERM); });
}

TEST(StopSignals, AQuestionUpInTheMainLoopIsAnsweredNoAndTheEndRunsOnceAfterIt) {
  // As in the programs, where the main window stays: the box is not the last window to close.
  QApplication::setQuitOnLastWindowClosed(false);
  StopSignals stop;
  int ends = 0;
  CountEnds(stop, ends);
  std::optional<QMessageBox::StandardButton> answer;
  int ends_when_answered = -1;
  QTimer::singleShot(0, [&] {
    TerminateInTheBox();
    answer = QMessageBox::question(nullptr, "Telvo", "Сохранить?", QMessageBox::Yes | QMessageBox::No);
    ends_when_answered = ends;
  });
  EXPECT_EQ(stop.Exec(), 0);
  ASSERT_TRUE(answer);
  EXPECT_NE(*answer, QMessageBox::Yes);
  EXPECT_EQ(ends_when_answered, 0) << "the end ran under the box's caller";
  EXPECT_EQ(ends, 1);
  QApplication::setQuitOnLastWindowClosed(true);
}

TEST(StopSignals, TheEndsOwnQuestionIsAnsweredNoToo) {
  StopSignals stop;
  std::optional<QMessageBox::StandardButton> answer;
  stop.Watch([&] {
    answer = QMessageBox::question(nullptr, "Quelm", "Сохранить белый список?", QMessageBox::Yes | QMessageBox::No);
    QApplication::quit();
  });
  QTimer::singleShot(0, [] { pthread_kill(pthread_self(), SIGTERM); });
  EXPECT_EQ(stop.Exec(), 0);
  ASSERT_TRUE(answer);
  EXPECT_NE(*answer, QMessageBox::Yes);
}

TEST(StopSignals, ASignalWhileTheStartUpShowsBoxesEndsTheProgramWhenItsLoopRuns) {
  StopSignals stop;
  int ends = 0;
  CountEnds(stop, ends);
  // Before the main loop: the box goes, and so does the next one the start-up shows; the end waits.
  TerminateInTheBox();
  QMessageBox::critical(nullptr, "Telvo", "Ошибка: список", QMessageBox::Ok);
  QMessageBox::warning(nullptr, "Telvo", "Ещё одна", QMessageBox::Ok);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(stop.Exec(), 0);
  EXPECT_EQ(ends, 1);
}

TEST(StopSignals, AWaitUnderABoxIsToldAtOnceAndTheEndRunsAfterIt) {
  QApplication::setQuitOnLastWindowClosed(false);
  StopSignals stop;
  int ends = 0;
  CountEnds(stop, ends);
  EXPECT_FALSE(StopSignals::Asked());
  bool told_under_the_box = false;
  QTimer::singleShot(0, [&] {
    // Inside the box's loop, as a timer's request runs there: a wait that pumps events.
    QTimer::singleShot(0, [&] {
      pthread_kill(pthread_self(), SIGTERM);
      tarv::qtui::EventPump(10000).RunUntil([](int) { return StopSignals::Asked(); });
      told_under_the_box = StopSignals::Asked() && ends == 0;
    });
    QMessageBox::critical(nullptr, "Quelm", "Ошибка: справочник", QMessageBox::Ok);
  });
  EXPECT_EQ(stop.Exec(), 0);
  EXPECT_TRUE(told_under_the_box);
  EXPECT_EQ(ends, 1);
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
