/*
 * Tests that StatusPanels puts QLabel children named StatusPanel0, StatusPanel1 and so on into the
 * status bar, sized either fixed or as minimums, and ignores texts for indices it lacks.
 */
#include "platform/qt/status_panels.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "platform/qt/testing/wait_for.h"

using tarv::qtui::StatusPanels;

namespace {

// Finds the label by object name; nullptr when no panel has that index.
QLabel* Panel(QMainWindow& w, int i) { return w.statusBar()->findChild<QLabel*>(QString("StatusPanel%1").arg(i)); }

}  // namespace

TEST(StatusPanels, FixedPanelsKeepTheirWidthsInAWideWindow) {
  QMainWindow w;
  StatusPanels panels(w.statusBar(), {190, 11, 250}, StatusPanels::Sizing::kFixed);
  for (int i = 0; i < 3; ++i) panels.SetText(i, QString(60, 'W'));  // wider than any of them
  w.resize(2400, 300);
  w.show();
  const int widths[] = {190, 11, 250};
  for (int i = 0; i < 3; ++i) {
    QLabel* label = Panel(w, i);
    ASSERT_NE(label, nullptr) << i;
    // Widths settle only after the shown window lays itself out, so events are pumped until the
    // label is visible.
    EXPECT_TRUE(tarv::qtui::WaitFor([&] { return label->isVisible(); })) << i;
    EXPECT_EQ(label->width(), widths[i]) << i;
  }
}

TEST(StatusPanels, MinimumWidthsAndTheLastTakesTheRoomLeft) {
  QMainWindow w;
  StatusPanels panels(w.statusBar(), {70, 90, 50}, StatusPanels::Sizing::kMinimum);
  w.resize(800, 300);
  w.show();
  for (int i = 0; i < 3; ++i) ASSERT_NE(Panel(w, i), nullptr) << i;
  // In 800 pixels, the last panel passes 400 only when it takes the room beyond the others'
  // minimums of 70 and 90.
  EXPECT_TRUE(tarv::qtui::WaitFor([&] { return Panel(w, 2)->width() > 400; })) << Panel(w, 2)->width();
  EXPECT_GE(Panel(w, 0)->width(), 70);
  EXPECT_LT(Panel(w, 0)->width(), 400);
  EXPECT_GE(Panel(w, 1)->width(), 90);
  EXPECT_LT(Panel(w, 1)->width(), 400);
}

TEST(StatusPanels, TextsByIndexAndAPanelThatIsNotThere) {
  QMainWindow w;
  StatusPanels panels(w.statusBar(), {100, 100}, StatusPanels::Sizing::kFixed);
  panels.SetText(0, "Порт COM7 открыт");
  panels.SetText(1, "*");
  // Indices 2 and -1 lie outside the two panels and are ignored without creating a label.
  panels.SetText(2, "никуда");
  panels.SetText(-1, "никуда");
  EXPECT_EQ(panels.Text(0), "Порт COM7 открыт");
  EXPECT_EQ(Panel(w, 0)->text(), "Порт COM7 открыт");
  EXPECT_EQ(panels.Text(1), "*");
  EXPECT_EQ(Panel(w, 2), nullptr);
}
