/*
 * Tests the main window's port handling and its terminal against a console served on a
 * pseudo-terminal. The open, close and terminal buttons follow the port, and a missing or vanished
 * port leaves them as for a closed port. The terminal sends typed commands with CR LF, mirrors
 * program commands and keeps a bounded log. Exchange commands stay disabled while an exchange
 * runs. Each test gets a fresh window in SetUp, set to the fixture's port and shortest time-out,
 * after HomeFixture has pointed the program's folder at the test's own.
 */
#include "platform/qt/testing/qt_print.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "configurator/core/testing/link_fixture.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/start_page.h"
#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

// The window made once its own folder is the test's.
class WindowsTest : public testing::HomeFixture {
 protected:
  // HomeFixture::SetUp must run before the window is constructed, so the window already finds the
  // test's folder in the environment.
  void SetUp() override {
    HomeFixture::SetUp();
    window_ = std::make_unique<MainWindow>();
    window_->Start().NumCom->setValue(kCom);
    window_->Start().TimeOutEdt->setValue(kMinTimeoutMs);
    window_->show();
  }
  void TearDown() override {
    // The window goes before HomeFixture::TearDown, which unsets the folder variable and tears the
    // console fixture down.
    window_.reset();
    HomeFixture::TearDown();
  }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowsTest, ButtonsFollowThePort) {
  EXPECT_TRUE(window_->PortOpenBtn()->isEnabled());
  EXPECT_FALSE(window_->PortCloseBtn()->isEnabled());
  EXPECT_FALSE(window_->TerminalViewBtn()->isEnabled());

  // Triggering the action opens the fixture's port; the status panel names it by number.
  window_->PortOpenBtn()->trigger();
  EXPECT_EQ(window_->StatusPanel(0), "Порт COM7 открыт");
  EXPECT_FALSE(window_->PortOpenBtn()->isEnabled());
  EXPECT_TRUE(window_->PortCloseBtn()->isEnabled());
  EXPECT_TRUE(window_->Terminal().BitBtn2()->isEnabled());

  // The terminal can be shown only once the port is open; closing the port later hides it and
  // unchecks this button.
  window_->TerminalViewBtn()->trigger();
  EXPECT_TRUE(window_->Terminal().isVisible());
  EXPECT_TRUE(window_->Terminal().TerminalOpen());

  window_->PortCloseBtn()->trigger();
  EXPECT_EQ(window_->StatusPanel(0), "Порт COM7 закрыт");
  EXPECT_TRUE(window_->PortOpenBtn()->isEnabled());
  EXPECT_FALSE(window_->Terminal().isVisible());
  EXPECT_FALSE(window_->TerminalViewBtn()->isChecked());
  EXPECT_FALSE(window_->Terminal().BitBtn2()->isEnabled());
}

TEST_F(WindowsTest, MissingPortKeepsCommandsDisabled) {
  // Port 200 has no device behind it, so OpenComPort fails, the error goes to the status panel and
  // the buttons keep their closed-port state.
  window_->Start().NumCom->setValue(200);
  EXPECT_FALSE(window_->OpenComPort());
  EXPECT_EQ(window_->StatusPanel(0), "Не могу открыть порт COM200");
  EXPECT_TRUE(window_->PortOpenBtn()->isEnabled());
  EXPECT_FALSE(window_->TerminalViewBtn()->isEnabled());
}

TEST_F(WindowsTest, TerminalSendsTypedCommandWithCrLf) {
  ASSERT_TRUE(window_->OpenComPort());
  TerminalWindow& term = window_->Terminal();
  term.SenBuffEdt()->setText("VER");
  term.BitBtn2()->click();
  // Only the typed text plus CR LF reaches the console, and the edit keeps its text so it can be
  // sent again.
  EXPECT_EQ(console_->Commands(), std::vector<std::string>{"VER\r\n"});
  EXPECT_EQ(term.SenBuffEdt()->text(), "VER");
  EXPECT_TRUE(term.Memo1()->toPlainText().contains("TARV-5 GSM V3.07"));
  // Program commands appear in the command line again.
  window_->Link().ExecCommand("HARDNUM");
  EXPECT_EQ(term.SenBuffEdt()->text(), "HARDNUM");
  // Enter in the command line sends it as well.
  term.SenBuffEdt()->setText("HARDWARE_ID");
  emit term.SenBuffEdt()->returnPressed();
  EXPECT_EQ(console_->Commands().back(), "HARDWARE_ID\r\n");
  // The log is kept while the window is hidden.
  EXPECT_FALSE(term.isVisible());
  // The window was never shown, yet the log already holds the reply marker of the exchanges.
  EXPECT_TRUE(term.Memo1()->toPlainText().contains("[<<]"));
}

TEST_F(WindowsTest, TerminalLogKeepsItsLastLines) {
  const int bound = TerminalWindow::kMaxLogLines;
  for (int i = 1; i <= bound + 50; ++i) emit window_->Link().LogLine(QString("line %1").arg(i));
  const QTextDocument* log = window_->Terminal().Memo1()->document();
  EXPECT_EQ(log->blockCount(), bound);
  EXPECT_EQ(log->firstBlock().text(), "line 51");
  EXPECT_EQ(log->lastBlock().text(), QString("line %1").arg(bound + 50));
  // An exchange still lands at the end.
  ASSERT_TRUE(window_->OpenComPort());
  ASSERT_TRUE(window_->Link().ExecCommand("HARDNUM"));
  // Once the log is full, the count stays at the bound while the new exchange is appended at the
  // end.
  EXPECT_EQ(log->blockCount(), bound);
  EXPECT_TRUE(log->toPlainText().contains("[>>]"));
}

TEST_F(WindowsTest, ExchangeCommandsDisabledWhileOneRuns) {
  QPushButton read("Считать", window_.get());
  window_->AddPortCommand(&read);
  ASSERT_TRUE(window_->OpenComPort());
  EXPECT_TRUE(read.isEnabled());
  // Each reply is delayed 150 ms, so the exchange is still running when the 50 ms single shot
  // fires. The check runs only if ExecCommand processes events while it waits; otherwise
  // enabled_during stays true and the expectation fails.
  console_->SetBehaviour(emu::ConsoleBehaviour{.delay = std::chrono::milliseconds(150)});
  bool enabled_during = true;
  QTimer::singleShot(50, [&] { enabled_during = read.isEnabled() || window_->Terminal().BitBtn2()->isEnabled(); });
  ASSERT_TRUE(window_->Link().ExecCommand("HARDNUM"));
  EXPECT_FALSE(enabled_during);
  EXPECT_TRUE(read.isEnabled());
}

TEST_F(WindowsTest, PortThatGoesAwayResetsTheButtons) {
  ASSERT_TRUE(window_->OpenComPort());
  // Destroying the console removes the pseudo-terminal under the open port; WaitFor polls until
  // the window notices and re-enables the open button.
  console_.reset();
  ASSERT_TRUE(qtui::WaitFor([&] { return window_->PortOpenBtn()->isEnabled(); }));
  EXPECT_EQ(window_->StatusPanel(0), "Связь с портом COM7 потеряна");
  EXPECT_FALSE(window_->PortCloseBtn()->isEnabled());
}

TEST_F(WindowsTest, EveryControlHasAnAccessibleName) {
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    // Hidden and non-focusable widgets are skipped, and only buttons, spin boxes and combo boxes
    // need a name.
    if (!w->isVisibleTo(window_.get()) || w->focusPolicy() == Qt::NoFocus) continue;
    if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QComboBox*>(w))
      continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
  for (const char* name : {"PortOpenBtn", "PortCloseBtn", "TerminalViewBtn"}) {
    auto* button = window_->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    // For the three tool buttons, the accessible name must equal the tool tip of the button's
    // default action.
    EXPECT_EQ(button->accessibleName(), button->defaultAction()->toolTip());
  }
}

}  // namespace
}  // namespace tarv::balvik
